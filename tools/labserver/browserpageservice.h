#pragma once

#include "router.h"

namespace labserver {

// Pages for the client's embedded browser under /browser/: a page for the page-to-application
// bridge, an iframe host, a page that navigates itself, a page with a missing image, a page
// behind Basic authentication, a download and a pop-up link; and the premium attendant's page.
class BrowserPageService {
public:
    void AddRoutes(Router& router);
};

}  // namespace labserver
