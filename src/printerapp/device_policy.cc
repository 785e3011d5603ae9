/*
 * Says why a device URI may not be used, or gives an empty string when it may. device_uri_refusal
 * sends file: URIs to file_uri_refusal, which accepts a local path inside the policy's folder;
 * both path and folder go through resolved before lies_within compares them.
 */
#include "printerapp/device_policy.h"

#include <cups/http.h>

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// The path with every symbolic link and dot-dot resolved as far as it exists.
std::string resolved(const std::string& path) {
    std::error_code error;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, error);
    // An empty string stands for a path that could not be resolved, and the caller refuses it.
    return error ? std::string() : p.string();
}

bool lies_within(const std::string& path, const std::string& folder) {
    // The character after the folder must be a slash: within /srv/out, /srv/out/a passes and
    // /srv/outer does not.
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

std::string file_uri_refusal(const DevicePolicy& policy, const char* uri) {
    if (policy.file_folder.empty()) return "file:// devices are not offered by this server";
    if (std::strpbrk(uri, "?#") != nullptr) return "a file:// device takes no options";
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass, host, sizeof host,
                        &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
        return "not a well-formed file:// URI";
    if (userpass[0] != '\0' || (host[0] != '\0' && std::strcmp(host, "localhost") != 0))
        return "a file:// device names a local path only";
    std::string folder = resolved(policy.file_folder);
    // Resolving comes before comparing, so /srv/out/../x counts as /srv/x.
    std::string path = resolved(resource);
    if (folder.empty() || path.empty() || !lies_within(path, folder))
        return "a file:// device must lie in " + policy.file_folder;
    return "";
}

}  // namespace

std::string device_uri_refusal(const DevicePolicy& policy, const char* uri) {
    if (uri == nullptr || *uri == '\0') return "no device URI";
    // The scheme is compared without regard to case, so FILE: gets the same checks.
    if (strncasecmp(uri, "file:", 5) == 0) return file_uri_refusal(policy, uri);
    // Options naming a file type belong to the file device alone; no other scheme takes one.
    if (const char* query = std::strchr(uri, '?'); query != nullptr && std::strstr(query, "ext=") != nullptr)
        return "a device URI may not choose a file type";
    return "";
}
