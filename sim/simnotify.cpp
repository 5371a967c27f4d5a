// The host's notification settings and the test e-mails it is asked to send.
// A test e-mail is recorded in the lab, where a test or a user reads it; the
// sim sends nothing and treats every address as text.

#include "sim/simkvrserver.h"

#include "interfaces/kvrnotification.h"

#include <QDateTime>

HRESULT SimKvrServer::GetNotificationSettings(KVR_NOTIFICATION_SETTINGS** settings)
{
    // Cleared before enter can fail, so no stale pointer stands beside an error code. On success
    // the caller gets a heap copy, and changing it leaves the lab as it is.
    if (settings)
        *settings = nullptr;
    std::optional<LabHost> h;
    if (const HRESULT hr = enter("GetNotificationSettings", &h, {settings}); hr != S_OK)
        return hr;
    *settings = new KVR_NOTIFICATION_SETTINGS(h->notification);
    return S_OK;
}

HRESULT SimKvrServer::GetStorageNotification(
    const QString& server, BOOL* syslog, BOOL* vantrel, BOOL* vantrelOnFailureOnly)
{
    std::optional<LabHost> h;
    // The three flags are written after enter has succeeded; on a failure they keep what the
    // caller had in them.
    if (const HRESULT hr = enter("GetStorageNotification", &h, {syslog, vantrel, vantrelOnFailureOnly}); hr != S_OK)
        return hr;
    *syslog = h->notification.logToSyslog ? 1 : 0;
    *vantrel = h->notification.sendVantrel ? 1 : 0;
    *vantrelOnFailureOnly = h->notification.vantrelOnFailureOnly ? 1 : 0;
    return S_OK;
}

HRESULT SimKvrServer::SetNotificationSettings(KVR_NOTIFICATION_SETTINGS* settings)
{
    std::optional<LabHost> h;
    if (const HRESULT hr = enter("SetNotificationSettings", &h, {settings}); hr != S_OK)
        return hr;
    // Refused before the lab is touched, so the earlier settings stay in force.
    if (settings->verboseResults > 1) {
        SetErrorInfo(QStringLiteral("The result kind %1 of the notification settings is not known.")
                         .arg(settings->verboseResults));
        return E_INVALIDARG;
    }
    // The record is replaced as a whole, not merged: a field the caller left empty is empty in the
    // lab afterwards.
    const KVR_NOTIFICATION_SETTINGS stored = *settings;
    QString error;
    if (!m_lab->updateHost(m_host, [&](LabHost& host) { host.notification = stored; }, &error))
        return saveFailed(error);
    return S_OK;
}

HRESULT SimKvrServer::SendTestMail(
    KVR_NOTIFICATION_SETTINGS* settings, const QString& attachment, const QString& body, LONG reserved)
{
    std::optional<LabHost> h;
    if (const HRESULT hr = enter("SendTestMail", &h, {settings}); hr != S_OK)
        return hr;
    // What a mail server would refuse first.
    if (settings->smtpServer.trimmed().isEmpty()) {
        SetErrorInfo(QStringLiteral("No SMTP server is given, so computer %1 cannot send the e-mail.")
                         .arg(h->computerName()));
        return E_INVALIDARG;
    }
    // Trimming serves the test alone: a recipient of blanks counts as none, while accepted text is
    // recorded as given.
    if (settings->to.trimmed().isEmpty()) {
        SetErrorInfo(QStringLiteral("The e-mail has no recipient."));
        return E_INVALIDARG;
    }
    // Filled from the settings passed in, not from the host's stored ones, so settings can be
    // tried before they are saved.
    LabTestMail mail;
    mail.smtpServer = settings->smtpServer;
    mail.from = settings->from;
    mail.to = settings->to;
    mail.subject = settings->subject;
    mail.body = body;
    mail.attachment = attachment;
    mail.at = QDateTime::currentDateTime();
    QString error;
    // Appended to the host's current list, so mails recorded since enter made its copy are kept.
    if (!m_lab->updateHost(m_host, [&](LabHost& host) { host.testMails.push_back(mail); }, &error))
        return saveFailed(error);
    return S_OK;
}
