// Which device URIs a printer of the server may have. A file:// device writes wherever
// its URI points, with the server's rights, so it is refused unless the server was given
// one folder for such devices (file-device-folder, for tests): then a file:// URI must
// name that folder or a path inside it, and carry no options (PAPPL's ?ext= would choose
// the written file's type). Every other scheme is left to its own device code.
#pragma once

#include <string>

struct DevicePolicy {
    std::string file_folder;  // empty: no file:// devices
};

// Empty when a printer may use uri; otherwise why not.
std::string device_uri_refusal(const DevicePolicy& policy, const char* uri);
