// The version request to the maker's server, and the link shown when a newer version exists.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace cfx::gui {

// The response body of the version request; any failure (network, time-out, HTTP error) is an empty text.
// Blocking, in an event loop of its own: windows ask through checkVersionThen.
QString requestVersion(const QString& server, int timeoutMs = 10000);

// Check_Version: true when the server reports a version newer than the own one. Blocking, as requestVersion.
bool Check_Version(const QString& server);

// Check_Version off the window's thread; `done(newer)` is called on it while `context` lives.
void checkVersionThen(const QString& server, QObject* context, std::function<void(bool newer)> done);

// The link text of the download page with the given text as its anchor.
QString downloadLink(const QString& server, const QString& text);

} // namespace cfx::gui
