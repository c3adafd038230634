// The version request to the maker's server, and the link shown when a newer version exists.
#pragma once

#include <QString>

namespace cfx::gui {

// The response body of the version request; any failure (network, time-out, HTTP error) is an empty text.
// The window keeps painting while it waits.
QString requestVersion(const QString& server, int timeoutMs = 10000);

// Check_Version: true when the server reports a version newer than the own one.
bool Check_Version(const QString& server);

// The link text of the download page with the given text as its anchor.
QString downloadLink(const QString& server, const QString& text);

} // namespace cfx::gui
