// The version request to the maker's server, and the link shown when a newer version exists.
#include "gui/version_request.h"

#include "app/constants.h"
#include "app/version_check.h"
#include "gui/async_task.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace cfx::gui {

QString requestVersion(const QString& server, int timeoutMs)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(
        QUrl(server + QString::fromLatin1(kVersionRequestPath) + QString::fromLatin1(kSoftwareCode)));
    // A plain one-shot request: no cookies kept or sent, no HTTP/2, the connection closed after the answer.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("Connection", "close");
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager.get(request);
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    wait.exec();
    QString body = reply->error() == QNetworkReply::NoError ? QString::fromUtf8(reply->readAll()) : QString();
    reply->deleteLater();
    return body;
}

bool Check_Version(const QString& server)
{
    return isNewerVersion(requestVersion(server).toStdString());
}

void checkVersionThen(const QString& server, QObject* context, std::function<void(bool newer)> done)
{
    runThenCallback([server] { return Check_Version(server); }, context, std::move(done));
}

QString downloadLink(const QString& server, const QString& text)
{
    return QStringLiteral("<a href=\"%1%2\">%3</a>").arg(server, QString::fromLatin1(kDownloadPagePath), text);
}

} // namespace cfx::gui
