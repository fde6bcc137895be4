#include <iostream>

#include "dialcraftversion.h"
#include "orliskutils/textconversion.h"

int main() {
    std::cout << "Dialcraft " << orlisk::ToNarrowString(DIALCRAFT_VERSION_TEXT) << std::endl;
    return 0;
}
