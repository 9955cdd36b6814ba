#pragma once

// The browsers that the browser integration installs the plug-in into. The
// numbers are fixed: they travel between the settings front end and the window.
enum class BrowserId {
    Firefox = 0,
    Chrome = 1,
    InternetExplorer = 2,
};
