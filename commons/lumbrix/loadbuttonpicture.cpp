#include "lumbrix/loadbuttonpicture.h"

#include <boost/exception/get_error_info.hpp>

#include "lumbrix/lumbrixexception.h"
#include "lumbrix/modulefolder.h"
#include "platform/com/comerror.h"

namespace lumbrix {

com::ComPtr<BitmapPicture> LoadButtonPicture(const std::string& fileName) {
    std::filesystem::path folder;
    try {
        folder = GetModuleFolder();
    } catch (const LumbrixException& error) {
        const int* code = boost::get_error_info<err_code>(error);
        const int value = code && *code ? *code : ENOENT;
        throw com::_com_error(com::HResultFromErrno(value), com::IPicture::kIid);
    }
    return BitmapPicture::ReadBmp(folder / "resources" / "addin" / fileName);
}

}  // namespace lumbrix
