/* A program whose relative relocations are packed (DT_RELR) must need the C library's
   GLIBC_ABI_DT_RELR version, or glibc refuses to load it. lld 15's -z pack-relative-relocs adds
   that need itself; lld 14's --pack-dyn-relocs=relr does not, so this object adds it by
   referring to the version's own symbol. */
extern const char dialcraft_relr_version __asm__("GLIBC_ABI_DT_RELR");
__asm__(".symver GLIBC_ABI_DT_RELR, GLIBC_ABI_DT_RELR@GLIBC_ABI_DT_RELR");
__attribute__((used, retain)) const void* const dialcraft_relr_version_need =
    &dialcraft_relr_version;
