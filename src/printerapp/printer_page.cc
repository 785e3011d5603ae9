/*
 * Serves a printer's home page and carries out the forms its own buttons post. use_printer_page
 * registers one of two callbacks, which differ in whether job names are shown and both lead to
 * show_printer_page. A POST is acted on before anything is drawn, so the page that follows shows
 * the new state with the outcome in a banner. An action that returns null has already answered the
 * client, and nothing more may be written.
 */
#include "printerapp/printer_page.h"

#include <cstring>
#include <string>

#include "printerapp/site_files.h"
#include "printerapp/test_page.h"
#include "printerapp/translations.h"

namespace {

constexpr int kJobsShown = 20;

// The English word goes through PageWords before it is shown. The switch has no default, so a
// compiler that checks enums can point out a state without a word; the empty string covers values
// outside the list.
const char* state_word(ipp_jstate_t state) {
    switch (state) {
        case IPP_JSTATE_PENDING: return "Pending";
        case IPP_JSTATE_HELD: return "Held";
        case IPP_JSTATE_PROCESSING: return "Printing";
        case IPP_JSTATE_STOPPED: return "Stopped";
        case IPP_JSTATE_CANCELED: return "Canceled";
        case IPP_JSTATE_ABORTED: return "Aborted";
        case IPP_JSTATE_COMPLETED: return "Completed";
    }
    return "";
}

// The printer's state in words, with the reasons a 24-pin printer can give.
std::string printer_state_text(const PageWords& words, pappl_printer_t* printer) {
    const ipp_pstate_t state = papplPrinterGetState(printer);
    // A state other than idle or processing reads as Stopped.
    std::string text = words(state == IPP_PSTATE_IDLE ? "Idle" : state == IPP_PSTATE_PROCESSING ? "Printing" : "Stopped");
    const pappl_preason_t reasons = papplPrinterGetReasons(printer);
    // The reasons are bits and several can be set at once, so each match is appended in the
    // table's order: a stopped printer that is offline and has no paper reads "Stopped, off line
    // or taking no data, out of paper".
    const struct {
        pappl_preason_t reason;
        const char* words;
    } kReasons[] = {{PAPPL_PREASON_OFFLINE, "off line or taking no data"},
                    {PAPPL_PREASON_MEDIA_EMPTY, "out of paper"},
                    {PAPPL_PREASON_MEDIA_JAM, "paper jam"},
                    {PAPPL_PREASON_OTHER, "in error"}};
    for (const auto& r : kReasons)
        if ((reasons & r.reason) != 0) text += std::string(", ") + words(r.words);
    if (papplPrinterIsHoldingNewJobs(printer)) text += std::string(", ") + words("holding new jobs");
    return text;
}

// What show_job_row needs, passed through PAPPL's void pointer. It refers to objects on
// show_printer_page's stack, so it must not be kept after the iteration.
struct JobRows {
    pappl_client_t* client;
    const PageWords& words;
    bool names_withheld;
};

// A job's row: its number, name (unless withheld), state and pages, and for a job that
// did not complete, or waits, its message.
void show_job_row(pappl_job_t* job, void* data) {
    const auto& rows = *static_cast<JobRows*>(data);
    const ipp_jstate_t state = papplJobGetState(job);
    const char* message = state != IPP_JSTATE_COMPLETED ? papplJobGetMessage(job) : nullptr;
    const char* name = papplJobGetName(job);
    papplClientHTMLPrintf(rows.client, "<tr><td>%d</td>", papplJobGetID(job));
    // This cell and the Name heading in show_printer_page depend on the same flag; if only one
    // were left out, the columns would shift.
    if (!rows.names_withheld) papplClientHTMLPrintf(rows.client, "<td>%s</td>", name != nullptr ? name : "");
    papplClientHTMLPrintf(rows.client, "<td>%s</td><td>%d</td><td>%s</td></tr>\n", rows.words(state_word(state)),
                          papplJobGetImpressionsCompleted(job), message != nullptr ? message : "");
}

// The action is copied before the options are freed, because cupsGetOption returns a pointer into
// them. A form that fails PAPPL's check, or has no action, gives an empty string, which do_action
// answers as an invalid submission.
std::string form_action(pappl_client_t* client) {
    cups_option_t* form = nullptr;
    const int count = papplClientGetForm(client, &form);
    const char* action = papplClientIsValidForm(client, count, form) ? cupsGetOption("action", count, form) : nullptr;
    std::string asked = action != nullptr ? action : "";
    cupsFreeOptions(count, form);
    return asked;
}

// Submits the page as an ordinary PNG job, under the client's user name or "guest" when there is
// none. The success message depends on the job being created, without waiting for it to print.
const char* print_test_page(pappl_client_t* client, pappl_printer_t* printer) {
    char file[1024];
    if (test_page_file(printer, file, sizeof file) == nullptr) return "The test page could not be made.";
    const char* user = papplClientGetUsername(client);
    pappl_job_t* job = papplJobCreateWithFile(printer, user != nullptr && *user != '\0' ? user : "guest", "image/png",
                                              "Test Page", 0, nullptr, file);
    return job != nullptr ? "Test page printed." : "The test page could not be printed.";
}

// A form's action, done: the status to show. Printing and identifying are everyone's,
// as printing is; the rest only for whom the web authorization lets in.
const char* do_action(pappl_client_t* client, pappl_printer_t* printer, const std::string& action) {
    if (action == "print-test-page") return print_test_page(client, printer);
    if (action == "identify-printer") {
        pappl_pr_driver_data_t data;
        papplPrinterGetDriverData(printer, &data);
        // A driver may have no identify callback; one that has it is passed all the ways of
        // identifying it says it supports.
        if (data.identify_cb == nullptr) return "The printer cannot be identified.";
        data.identify_cb(printer, data.identify_supported, "Hello.");
        return "Printer identified.";
    }
    // Unknown actions are turned away before the authorization, so a login is asked for just to
    // pause or resume. A new action that needs no login belongs above this line, and any other has
    // to be added to this test.
    if (action != "pause-printer" && action != "resume-printer") return "Invalid form submission.";
    if (!papplClientHTMLAuthorize(client)) return nullptr;  // answered: asked to log in, or refused
    if (action == "pause-printer") {
        papplPrinterPause(printer);
        return "Printer paused.";
    }
    papplPrinterResume(printer);
    return "Printer resumed.";
}

// Each button is a form of its own. The label is translated but the action is not, since do_action
// compares it as it stands. papplClientHTMLStartForm also writes the session field that
// papplClientIsValidForm checks when the form comes back.
void show_button(pappl_client_t* client, const PageWords& words, const char* path, const char* action,
                 const char* label) {
    papplClientHTMLStartForm(client, path, false);
    papplClientHTMLPrintf(client, "<input type=\"hidden\" name=\"action\" value=\"%s\"><input type=\"submit\" value=\"%s\"></form>\n",
                          action, words(label));
}

// Returns true on each path, which tells PAPPL that the request has been answered.
bool show_printer_page(pappl_client_t* client, pappl_printer_t* printer, bool names_withheld) {
    const PageWords words(client);
    const char* status = nullptr;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        if ((status = do_action(client, printer, form_action(client))) == nullptr) return true;
    } else if (papplClientGetMethod(client) != HTTP_STATE_GET) {
        papplClientRespond(client, HTTP_STATUS_METHOD_NOT_ALLOWED, nullptr, nullptr, 0, 0);
        return true;
    }
    // Read after the action, so that it reflects a pause or resume just done. While the printer is
    // printing, the page reloads itself every 10 seconds; otherwise the refresh of 0 leaves it
    // still.
    const bool printing = papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING;
    // The header answers the request (200, text/html) before it writes.
    papplClientHTMLPrinterHeader(client, printer, nullptr, printing ? 10 : 0, nullptr, nullptr);
    if (status != nullptr) papplClientHTMLPrintf(client, "<div class=\"banner\">%s</div>\n", words(status));
    // An empty subpath gives the printer's home page, the path this callback is registered on, so
    // the buttons post back here.
    char self[1024], jobs[1024], config[1024];
    papplPrinterGetPath(printer, "", self, sizeof self);
    papplPrinterGetPath(printer, "jobs", jobs, sizeof jobs);
    papplPrinterGetPath(printer, "config", config, sizeof config);
    papplClientHTMLPrintf(client,
                          "<div class=\"row\"><div class=\"col-12\"><h1 class=\"title\">%s</h1>\n"
                          "<p><img src=\"%s\" alt=\"\"> %s. <a class=\"btn\" href=\"%s\">%s</a></p>\n",
                          words("Status"), kPrinterIcon, printer_state_text(words, printer).c_str(), config,
                          words("Configuration"));
    show_button(client, words, self, "print-test-page", "Print Test Page");
    show_button(client, words, self, "identify-printer", "Identify Printer");
    // Just one of the two is offered: a stopped printer can be resumed, an idle or printing one
    // paused.
    if (papplPrinterGetState(printer) == IPP_PSTATE_STOPPED)
        show_button(client, words, self, "resume-printer", "Resume Printing");
    else
        show_button(client, words, self, "pause-printer", "Pause Printing");
    papplClientHTMLPrintf(client, "<h1 class=\"title\"><a href=\"%s\">%s</a></h1>\n", jobs, words("Jobs"));
    if (names_withheld) {
        papplClientHTMLPrintf(client, "<p>%s</p>\n",
                              words("Job names and their owners are on the Jobs page, for administrators."));
    }
    papplClientHTMLPrintf(client, "<table class=\"list\"><thead><tr><th>%s</th>", words("Job #"));
    if (!names_withheld) papplClientHTMLPrintf(client, "<th>%s</th>", words("Name"));
    papplClientHTMLPrintf(client, "<th>%s</th><th>%s</th><th>%s</th></tr></thead><tbody>\n", words("Status"),
                          words("Pages"), words("Why"));
    JobRows rows{client, words, names_withheld};
    // Starts at the first job and stops after kJobsShown, so a long history does not lengthen the
    // page.
    papplPrinterIterateAllJobs(printer, show_job_row, &rows, 1, kJobsShown);
    papplClientHTMLPuts(client, "</tbody></table></div></div>\n");
    papplClientHTMLPrinterFooter(client);
    return true;
}

// The callback's data pointer already carries the printer, so the choice about names is made by
// which function is registered.
bool show_page_with_names(pappl_client_t* client, void* printer) {
    return show_printer_page(client, static_cast<pappl_printer_t*>(printer), false);
}
bool show_page_without_names(pappl_client_t* client, void* printer) {
    return show_printer_page(client, static_cast<pappl_printer_t*>(printer), true);
}

}  // namespace

void use_printer_page(pappl_printer_t* printer, bool names_withheld) {
    char path[1024];
    papplPrinterGetPath(printer, "", path, sizeof path);
    pappl_system_t* system = papplPrinterGetSystem(printer);
    // The old resource has to go first, or the page already on this path would keep answering. The
    // printer is handed over as the callback's data and must exist for as long as the resource
    // does.
    papplSystemRemoveResource(system, path);
    papplSystemAddResourceCallback(system, path, "text/html", names_withheld ? show_page_without_names : show_page_with_names,
                                   printer);
}
