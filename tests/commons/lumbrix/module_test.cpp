#include <dlfcn.h>
#include <sys/stat.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/com/comptr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/iclassfactory.h"
#include "platform/com/ismarttagaction.h"
#include "platform/com/ismarttagrecognizer.h"
#include "platform/com/registrystore.h"
#include "support/dbussession.h"
#include "support/scopedenv.h"
#include "support/temphome.h"

using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// The add-in as the mail client sees it: the built shared library, loaded and asked for its
// entry points by name.
class ModuleTest : public testing::Test {
protected:
    ModuleTest() : library_(dlopen(LUMBRIX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~ModuleTest() override {
        if (library_) dlclose(library_);
    }

    template <typename Function>
    Function* Entry(const char* name) {
        return reinterpret_cast<Function*>(dlsym(library_, name));
    }
    std::filesystem::path Registry() const {
        return home_.ConfigHome() / "dialcraft" / "registry.json";
    }

    testsupport::TempHome home_;
    void* library_;
};

TEST_F(ModuleTest, RegistersItselfInThePrivateRegistryAndUnregisters) {
    ASSERT_NE(library_, nullptr) << dlerror();
    ASSERT_EQ(Entry<com::HRESULT()>("DllRegisterServer")(), com::S_OK);
    struct stat info {};
    ASSERT_EQ(stat(Registry().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string inproc =
        "HKEY_CLASSES_ROOT\\CLSID\\{399DD5A6-7262-4D34-9342-1F601E6B4EF2}\\InprocServer32";
    EXPECT_EQ(com::RegistryStore(Registry()).GetValue(inproc, ""),
              com::RegistryStore::Value(std::string(LUMBRIX_LIBRARY_PATH)));

    ASSERT_EQ(Entry<com::HRESULT()>("DllUnregisterServer")(), com::S_OK);
    EXPECT_FALSE(com::RegistryStore(Registry()).KeyExists(inproc));
}

TEST_F(ModuleTest, BrokenRegistryFailsRegistrationAndIsLeftAlone) {
    ASSERT_NE(library_, nullptr) << dlerror();
    std::filesystem::create_directories(Registry().parent_path());
    std::ofstream(Registry()) << "{ not json";
    EXPECT_EQ(Entry<com::HRESULT()>("DllRegisterServer")(), com::E_FAIL);
    std::ifstream file(Registry());
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(file)), {}), "{ not json");
}

TEST_F(ModuleTest, ServesNoUnknownClassAndMayBeUnloaded) {
    ASSERT_NE(library_, nullptr) << dlerror();
    using GetClassObject = com::HRESULT(const com::GUID*, const com::GUID*, void**);
    // The type library's identifier names no class.
    const com::GUID unknown = com::GuidFromString("{0855988E-4175-4BC6-B609-7290127264DB}");
    void* object = &object;
    EXPECT_EQ(Entry<GetClassObject>("DllGetClassObject")(&unknown, &unknown, &object),
              com::CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(Entry<GetClassObject>("DllGetClassObject")(nullptr, &unknown, &object),
              com::E_POINTER);
    EXPECT_EQ(Entry<com::HRESULT()>("DllCanUnloadNow")(), com::S_OK);
}

TEST_F(ModuleTest, ServesTheSmartTagClassesAndStaysLoadedWhileTheirObjectsLive) {
    ASSERT_NE(library_, nullptr) << dlerror();
    using GetClassObject = com::HRESULT(const com::GUID*, const com::GUID*, void**);
    auto* getClassObject = Entry<GetClassObject>("DllGetClassObject");
    auto* canUnload = Entry<com::HRESULT()>("DllCanUnloadNow");
    const auto factoryOf = [&](const char* clsid) {
        const com::GUID id = com::GuidFromString(clsid);
        void* raw = nullptr;
        EXPECT_EQ(getClassObject(&id, &com::IClassFactory::kIid, &raw), com::S_OK);
        return com::ComPtr<com::IClassFactory>::Attach(static_cast<com::IClassFactory*>(raw));
    };
    const char kRecognizer[] = "{99282437-9DB7-4AFA-BE22-0619927CCBF8}";
    const char kAction[] = "{C6234B41-B77A-4CA2-BCA9-21A547E14CC1}";

    void* object = nullptr;
    {
        const auto factory = factoryOf(kRecognizer);
        ASSERT_TRUE(factory);
        EXPECT_EQ(canUnload(), com::S_FALSE);
        EXPECT_EQ(factory->CreateInstance(factory.Get(), com::ISmartTagRecognizer::kIid, &object),
                  com::CLASS_E_NOAGGREGATION);
        ASSERT_EQ(factory->CreateInstance(nullptr, com::ISmartTagRecognizer::kIid, &object),
                  com::S_OK);
    }
    auto recognizer = com::ComPtr<com::ISmartTagRecognizer>::Attach(
        static_cast<com::ISmartTagRecognizer*>(object));
    EXPECT_EQ(canUnload(), com::S_FALSE);

    // The action speaks through the application client, which only an attached module has.
    EXPECT_EQ(factoryOf(kAction)->CreateInstance(nullptr, com::ISmartTagAction::kIid, &object),
              com::E_UNEXPECTED);
    Entry<void()>("LumbrixAttach")();
    ASSERT_EQ(factoryOf(kAction)->CreateInstance(nullptr, com::ISmartTagAction::kIid, &object),
              com::S_OK);
    static_cast<com::ISmartTagAction*>(object)->Release();
    Entry<void()>("LumbrixDetach")();
    recognizer.Reset();
    EXPECT_EQ(canUnload(), com::S_OK);
}

TEST_F(ModuleTest, AttachWarnsWhenTheDataFolderCannotBeMadeAndLoadsOn) {
    ASSERT_NE(library_, nullptr) << dlerror();
    const auto blocker = home_.Home() / "blocker";
    std::ofstream(blocker) << "x";
    testsupport::ScopedEnv env;
    env.Set("XDG_DATA_HOME", blocker.string());
    testing::internal::CaptureStderr();
    Entry<void()>("LumbrixAttach")();
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_THAT(warning, HasSubstr("LumbrixException: "));
    EXPECT_THAT(warning, HasSubstr("Can't CreateDirectory"));
    EXPECT_EQ(Entry<com::HRESULT()>("DllCanUnloadNow")(), com::S_OK);
    Entry<void()>("LumbrixDetach")();
}

TEST_F(ModuleTest, AttachesQuietlyOnASessionBus) {
    ASSERT_NE(library_, nullptr) << dlerror();
    testsupport::DbusSession bus;
    testing::internal::CaptureStderr();
    Entry<void()>("LumbrixAttach")();
    Entry<void()>("LumbrixDetach")();
    EXPECT_THAT(testing::internal::GetCapturedStderr(), IsEmpty());
}

}  // namespace
