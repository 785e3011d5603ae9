/*
 * Decides for PAPPL whether a client's request may go on. authorize, installed as the system's
 * authentication callback, sorts the request by operation with need_of; where the answer depends
 * on who asks, requester_of checks the Basic credentials through PAM and looks up membership of
 * the admin group. Job queries are let through for everyone, but withhold_private_attributes first
 * rewrites the request unless the requester may see names. Restricted operations end in continue,
 * unauthorized or forbidden. Nothing is kept here between calls: the decision rests on the request
 * and the shared AccessPolicy.
 */
#include "printerapp/access_policy.h"

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Need { nothing, owner_or_admin, admin };

// What a request needs. The web forms (no IPP request) ask PAPPL for an administrator.
Need need_of(ipp_t* request) {
    if (request == nullptr) return Need::admin;
    switch (ippGetOperation(request)) {
        case IPP_OP_PRINT_JOB:
        case IPP_OP_VALIDATE_JOB:
        case IPP_OP_CREATE_JOB:
        case IPP_OP_SEND_DOCUMENT:
        case IPP_OP_CLOSE_JOB:
        case IPP_OP_GET_JOBS:
        case IPP_OP_GET_JOB_ATTRIBUTES:
        case IPP_OP_GET_PRINTER_ATTRIBUTES:
        case IPP_OP_GET_PRINTERS:
        case IPP_OP_CUPS_GET_PRINTERS:
        case IPP_OP_CUPS_GET_DEFAULT:
        case IPP_OP_GET_SYSTEM_ATTRIBUTES:
        case IPP_OP_IDENTIFY_PRINTER:
        case IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS:
        case IPP_OP_CREATE_JOB_SUBSCRIPTIONS:
        case IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES:
        case IPP_OP_GET_SUBSCRIPTIONS:
        case IPP_OP_RENEW_SUBSCRIPTION:
        case IPP_OP_CANCEL_SUBSCRIPTION:
        case IPP_OP_GET_NOTIFICATIONS: return Need::nothing;
        case IPP_OP_CANCEL_JOB:
        case IPP_OP_HOLD_JOB:
        case IPP_OP_RELEASE_JOB: return Need::owner_or_admin;
        // PAPPL 1.3 cancels every job of the printer for it, whoever asks.
        case IPP_OP_CANCEL_MY_JOBS: return Need::admin;
        // An operation not listed above needs an administrator, so one that becomes known later
        // stays closed until someone adds a case.
        default: return Need::admin;
    }
}

struct Credentials {
    std::string user;
    std::string password;
};

// The user name and password of an HTTP Basic Authorization header; false without one.
bool basic_credentials(pappl_client_t* client, Credentials& credentials) {
    const char* field = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
    if (field == nullptr || std::strncmp(field, "Basic ", 6) != 0) return false;
    char decoded[512];
    // Goes in as the room in decoded and comes out as the number of bytes decoded, which is the
    // length pair is built with.
    int size = sizeof decoded;
    if (httpDecode64_2(decoded, &size, field + 6) == nullptr) return false;
    std::string pair(decoded, static_cast<std::size_t>(size));
    std::size_t colon = pair.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    credentials.user = pair.substr(0, colon);
    // The split is at the first colon, so a password may hold colons itself: ann:x:y gives user
    // ann and password x:y. An empty user name was refused above.
    credentials.password = pair.substr(colon + 1);
    return true;
}

// PAM asks for the user name and the password; replies are PAM's to free.
int answer_pam(int count, const pam_message** messages, pam_response** replies, void* data) {
    const auto* credentials = static_cast<const Credentials*>(data);
    // Zeroed memory matters: a message of another style, such as an information text, keeps a null
    // reply. calloc and strdup are used because PAM releases replies with free.
    auto* answers = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (answers == nullptr) return PAM_CONV_ERR;
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON) answers[i].resp = ::strdup(credentials->user.c_str());
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF) answers[i].resp = ::strdup(credentials->password.c_str());
    }
    *replies = answers;
    return PAM_SUCCESS;
}

bool pam_accepts(const std::string& service, const Credentials& credentials, const char* remote_host) {
    // The conversation keeps a pointer to credentials, so they must live until pam_end; the cast
    // only fits PAM's void pointer, and answer_pam reads them as const.
    pam_conv conversation{answer_pam, const_cast<Credentials*>(&credentials)};
    pam_handle_t* handle = nullptr;
    int status = pam_start(service.c_str(), credentials.user.c_str(), &conversation, &handle);
    if (status == PAM_SUCCESS && remote_host != nullptr) status = pam_set_item(handle, PAM_RHOST, remote_host);
    if (status == PAM_SUCCESS) status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    // A right password is not enough: the account check can also refuse, for example, an expired
    // account.
    if (status == PAM_SUCCESS) status = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    // Runs on failure too, since pam_start may have made a handle before a later step failed; it
    // is given the last status.
    if (handle != nullptr) pam_end(handle, status);
    return status == PAM_SUCCESS;
}

// Whether user belongs to group, as its primary group or a supplementary one.
bool is_member(const std::string& user, const std::string& group) {
    // Holds the strings account points to; a lookup that fails, also for want of room, counts as
    // not a member.
    std::vector<char> buffer(16384);
    passwd account{};
    passwd* found_user = nullptr;
    if (getpwnam_r(user.c_str(), &account, buffer.data(), buffer.size(), &found_user) != 0 || found_user == nullptr)
        return false;
    gid_t primary = account.pw_gid;
    std::vector<char> group_buffer(16384);
    ::group entry{};
    ::group* found_group = nullptr;
    if (getgrnam_r(group.c_str(), &entry, group_buffer.data(), group_buffer.size(), &found_group) != 0 ||
        found_group == nullptr)
        return false;
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    // With more than 64 groups the call fails and sets count to the number needed, say 70; the
    // second call then has room for them. The primary group is passed in and so comes back in the
    // list.
    if (getgrouplist(user.c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (getgrouplist(user.c_str(), primary, groups.data(), &count) < 0) return false;
    }
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<std::size_t>(i)] == entry.gr_gid) return true;
    return false;
}

// As made, it stands for a client that has proved nothing; admin is set only after authenticated,
// so it implies it.
struct Requester {
    bool authenticated = false;
    bool admin = false;
    std::string user;
};

// Who sent the request, as far as its credentials prove; an authenticated user becomes
// the request's user name (and so a new job's owner).
Requester requester_of(pappl_client_t* client, const AccessPolicy& policy) {
    Requester requester;
    Credentials credentials;
    if (!basic_credentials(client, credentials)) return requester;
    if (!pam_accepts(policy.pam_service, credentials, papplClientGetHostName(client))) {
        papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Authentication of \"%s\" failed.", credentials.user.c_str());
        return requester;
    }
    requester.authenticated = true;
    requester.user = credentials.user;
    requester.admin = is_member(credentials.user, policy.admin_group);
    papplClientSetUsername(client, credentials.user.c_str());
    return requester;
}

// The job a request names: by job-id with a printer URI, or by its job-uri's last number.
pappl_job_t* job_named(pappl_client_t* client, ipp_t* request) {
    if (pappl_job_t* job = papplClientGetJob(client)) return job;
    pappl_printer_t* printer = papplClientGetPrinter(client);
    if (printer == nullptr) return nullptr;
    int id = 0;
    if (ipp_attribute_t* attr = ippFindAttribute(request, "job-id", IPP_TAG_INTEGER)) {
        id = ippGetInteger(attr, 0);
    } else if (ipp_attribute_t* uri = ippFindAttribute(request, "job-uri", IPP_TAG_URI)) {
        const char* text = ippGetString(uri, 0, nullptr);
        const char* last = text != nullptr ? std::strrchr(text, '/') : nullptr;
        // A job-uri ending in /jobs/12 gives 12; atoi gives 0 for text that is no number, and 0
        // means no job below.
        id = last != nullptr ? std::atoi(last + 1) : 0;
    }
    return id > 0 ? papplPrinterFindJob(printer, id) : nullptr;
}

bool owns(const Requester& requester, pappl_job_t* job) {
    // No job, or a job without a user name, leaves owner null and belongs to nobody. The
    // requester's name must also have been authenticated, not just claimed in the request.
    const char* owner = job != nullptr ? papplJobGetUsername(job) : nullptr;
    return requester.authenticated && owner != nullptr && requester.user == owner;
}

// What names a job's document and the person who sent it.
constexpr const char* kPrivateJobAttributes[] = {"job-name", "job-originating-user-name", "job-originating-host-name",
                                                 "document-name-supplied", "job-originating-user-uri"};

// The job attributes anyone may read, for a request that asked for all of them.
constexpr const char* kPublicJobAttributes[] = {
    "job-id", "job-uri", "job-uuid", "job-printer-uri", "job-printer-up-time", "job-state", "job-state-reasons",
    "job-state-message", "job-impressions", "job-impressions-completed", "job-media-sheets",
    "job-media-sheets-completed", "job-k-octets", "job-priority", "job-hold-until", "job-sheets",
    "number-of-documents", "document-format", "document-format-supplied", "compression-supplied",
    "time-at-creation", "time-at-processing", "time-at-completed", "date-time-at-creation",
    "date-time-at-processing", "date-time-at-completed", "copies", "media", "media-col", "sides",
    "print-quality", "print-color-mode", "print-content-optimize", "print-scaling", "print-darkness",
    "print-speed", "printer-resolution", "orientation-requested", "output-bin", "page-ranges", "finishings",
    "multiple-document-handling", "job-attribute-fidelity"};

bool is_private(const std::string& name) {
    for (const char* p : kPrivateJobAttributes)
        if (name == p) return true;
    return false;
}

// Narrows the request's requested-attributes to what anyone may read.
void withhold_private_attributes(ipp_t* request) {
    ipp_attribute_t* asked = ippFindAttribute(request, "requested-attributes", IPP_TAG_KEYWORD);
    // Without the attribute, Get-Jobs answers job-id and job-uri; Get-Job-Attributes everything.
    bool everything = asked == nullptr && ippGetOperation(request) == IPP_OP_GET_JOB_ATTRIBUTES;
    std::vector<std::string> kept;
    // Group names are replaced by the public list, private names are dropped and the rest kept:
    // job-id with job-name leaves job-id, while all with job-name leaves the public list.
    for (int i = 0; asked != nullptr && i < ippGetCount(asked); ++i) {
        std::string name = ippGetString(asked, i, nullptr);
        if (name == "all" || name == "job-description" || name == "job-template")
            everything = true;
        else if (!is_private(name))
            kept.push_back(name);
    }
    if (asked == nullptr && !everything) return;
    if (everything) kept.insert(kept.end(), std::begin(kPublicJobAttributes), std::end(kPublicJobAttributes));
    // These point into the strings of kept, which must not change from here on.
    std::vector<const char*> values;
    for (const std::string& name : kept) values.push_back(name.c_str());
    if (asked != nullptr) ippDeleteAttribute(request, asked);
    // A request for private names alone, such as job-name, would end with no attribute at all, and
    // Get-Job-Attributes without one answers everything; job-id takes their place.
    if (values.empty()) values.push_back("job-id");
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(values.size()),
                  nullptr, values.data());
}

bool shows_jobs(ipp_t* request) {
    return request != nullptr && (ippGetOperation(request) == IPP_OP_GET_JOBS ||
                                  ippGetOperation(request) == IPP_OP_GET_JOB_ATTRIBUTES);
}

http_status_t authorize(pappl_client_t* client, const char*, gid_t, void* data) {
    const auto& policy = *static_cast<const AccessPolicy*>(data);
    ipp_t* request = papplClientGetRequest(client);
    Need need = need_of(request);
    // Printing and the other open operations leave here before any credentials are looked at, so
    // wrong ones do not hinder them.
    if (need == Need::nothing && !shows_jobs(request)) return HTTP_STATUS_CONTINUE;
    Requester requester = requester_of(client, policy);
    if (need == Need::nothing) {
        // Get-Jobs may list jobs of several owners, so only an administrator gets the private
        // names there; Get-Job-Attributes concerns one job, whose owner can be compared.
        bool sees_private = requester.admin || (ippGetOperation(request) == IPP_OP_GET_JOB_ATTRIBUTES &&
                                                owns(requester, job_named(client, request)));
        if (!sees_private) withhold_private_attributes(request);
        return HTTP_STATUS_CONTINUE;
    }
    // Unauthorized invites the client to send credentials; forbidden, at the end, tells one who
    // did that they do not suffice.
    if (!requester.authenticated) return HTTP_STATUS_UNAUTHORIZED;
    if (requester.admin) return HTTP_STATUS_CONTINUE;
    if (need == Need::owner_or_admin && owns(requester, job_named(client, request))) return HTTP_STATUS_CONTINUE;
    papplLogClient(client, PAPPL_LOGLEVEL_WARN, "\"%s\" may not do this.", requester.user.c_str());
    return HTTP_STATUS_FORBIDDEN;
}

}  // namespace

void enforce_access_policy(pappl_system_t* system, const AccessPolicy* policy) {
    // PAPPL keeps the pointer, not a copy, and hands it to authorize, which reads it as const;
    // hence the cast.
    papplSystemSetAuthCallback(system, "Basic", authorize, const_cast<AccessPolicy*>(policy));
}
