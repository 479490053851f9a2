// The web view's loader made with the HTTP library: a program with a window installs it with
// platform::ui::WebView::setLoader(makeHttpWebLoader()), so pages come over http(s) with the library's
// certificate checks, redirects and cookies while the UI layer itself has no network code.
#pragma once

#include "ui/services/WebView.h"

platform::ui::WebLoader makeHttpWebLoader();
