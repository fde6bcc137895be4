#pragma once

// The program's images for the rows a bench makes: its resource archive unpacked into a private
// home and served through the GUI services while this object lives.
#include <wx/image.h>

#include "kit/fakeguiservices.h"
#include "orliskutils/textconversion.h"
#include "support/temphome.h"
#include "toolkit/resourceloader2.h"

namespace benchkit {

class ProgramResources {
public:
    ProgramResources() {
        wxInitAllImageHandlers();
        services_.loader = std::make_unique<gui::ResourceLoader2>(
            orlisk::Utf8ToWideString(home_.DataHome().string()),
            orlisk::Utf8ToWideString(DIALCRAFT_RESOURCE_DIR));
        gui::SetGuiServices(&services_);
    }
    ~ProgramResources() { gui::SetGuiServices(nullptr); }
    ProgramResources(const ProgramResources&) = delete;
    ProgramResources& operator=(const ProgramResources&) = delete;

private:
    testsupport::TempHome home_;
    guitest::FakeGuiServices services_;
};

}  // namespace benchkit
