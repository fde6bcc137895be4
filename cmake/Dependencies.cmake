# Every third-party package the project builds against. Each comes from a Debian package that
# scripts/install-deps installs.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

set(Boost_NO_WARN_NEW_VERSIONS ON)
find_package(Boost 1.74 REQUIRED COMPONENTS log log_setup regex filesystem thread)

pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
# History playback: voicemail and recordings through playbin.
pkg_check_modules(GSTREAMER REQUIRED IMPORTED_TARGET gstreamer-1.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
# Crash reports: the symboliser (dialcraft-crashtrace) names the frames with the debug
# information that libdw reads.
pkg_check_modules(LIBDW REQUIRED IMPORTED_TARGET libdw)
pkg_check_modules(XSS REQUIRED IMPORTED_TARGET xscrnsaver)
# The local RPC API: Thrift's C++ runtime (no CMake package; its compiler runs at build time).
pkg_check_modules(THRIFT REQUIRED IMPORTED_TARGET thrift)
find_program(THRIFT_COMPILER thrift REQUIRED)
find_package(sdbus-c++ REQUIRED CONFIG)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL 7.85 REQUIRED)
pkg_check_modules(CARES REQUIRED IMPORTED_TARGET libcares)
# the local web API's contact documents
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
# AMR and AMR-WB coders (RFC 4867): opencore for AMR both ways and AMR-WB decoding,
# vo-amrwbenc for AMR-WB encoding.
pkg_check_modules(OPENCORE_AMRNB REQUIRED IMPORTED_TARGET opencore-amrnb)
pkg_check_modules(OPENCORE_AMRWB REQUIRED IMPORTED_TARGET opencore-amrwb)
pkg_check_modules(SRTP2 REQUIRED IMPORTED_TARGET libsrtp2)
pkg_check_modules(VO_AMRWBENC REQUIRED IMPORTED_TARGET vo-amrwbenc)
# voice engine codecs, jitter buffer and resampler
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(SPANDSP REQUIRED IMPORTED_TARGET spandsp)
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
pkg_check_modules(WEBRTC_APM REQUIRED IMPORTED_TARGET webrtc-audio-processing)
