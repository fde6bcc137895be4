#include "engine/core/contactinfo.h"

#include "engine/core/store/contact.h"

namespace mdl {

namespace {

std::vector<ContactInfo::PhoneEntry> Numbers(const store::Contact::NumberList& list) {
    std::vector<ContactInfo::PhoneEntry> numbers;
    for (const auto& [number, label] : list.Entries()) numbers.push_back({number, label});
    return numbers;
}

}  // namespace

ContactInfo::ContactInfo(const store::Contact& record)
    : fullName(record.fullName),
      fileAs(record.fileAs),
      givenName(record.givenName),
      familyName(record.familyName),
      workNumbers(Numbers(record.workNumbers)),
      homeNumbers(Numbers(record.homeNumbers)),
      mobileNumbers(Numbers(record.mobileNumbers)),
      otherNumbers(Numbers(record.otherNumbers)),
      workFaxNumbers(Numbers(record.workFaxNumbers)),
      homeFaxNumbers(Numbers(record.homeFaxNumbers)),
      otherFaxNumbers(Numbers(record.otherFaxNumbers)),
      sipAddress(record.sipAddress),
      preferredNumber(record.preferredNumber),
      company(record.company),
      id(record.id),
      department(record.department),
      title(record.title),
      street(record.street),
      region(record.region),
      locality(record.locality),
      postalCode(record.postalCode),
      postOfficeBox(record.postOfficeBox),
      country(record.country),
      email(record.email),
      email2(record.email2),
      email3(record.email3),
      photoType(record.photoType),
      photoData(record.photoData) {}

std::wstring ContactInfo::GetPreferredNumber() const {
    if (!preferredNumber.empty()) return preferredNumber;
    for (const auto* numbers : {&workNumbers, &mobileNumbers, &homeNumbers, &otherNumbers}) {
        if (!numbers->empty() && !numbers->front().number.empty()) return numbers->front().number;
    }
    return sipAddress;
}

}  // namespace mdl
