// The viewer page of qvxinfo --html as taken in at build time: the page's
// template and its one script (three.js and the viewer, bundled). A build
// made without three.js has neither.
#pragma once

#include <string>
#include <string_view>

namespace qvxtools {

bool ViewerAvailable();
// viewer.html: the page, with @@NAME@@ where the content goes.
std::string ViewerPage();
// The bundled script, headed by three.js's licence.
std::string ViewerScript();

}  // namespace qvxtools
