// Who may do what on a server that authenticates its clients (the auth-service option,
// a PAM service): printing and looking stay open to every client; a job's owner or an
// administrator may cancel, hold or release it; everything else (adding, deleting and
// changing printers, the system's settings, the web forms that do these) needs an
// administrator, a user of the admin group who authenticated (HTTP Basic, checked by
// PAM). Job names and user names go only to administrators and, for one job, to its
// owner. PAPPL itself lets every client of the control socket through, which only the
// server's own user and root can open where the service puts it.
#pragma once

#include <pappl/pappl.h>

#include <string>

struct AccessPolicy {
    std::string pam_service;
    std::string admin_group;
};

// Makes the system ask policy wherever PAPPL authorizes a request. policy outlives it.
void enforce_access_policy(pappl_system_t* system, const AccessPolicy* policy);

