// The helpers that hand something to the desktop: mail links, pages, files.
// The work is done once, by the analysis program's utility module; only the
// download program's manual kinds and the wording of its mail body are its own.
#include <string>

#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "download/qelgestioneutility.h"

namespace qeldownload {

namespace {

using Shared = ::CQELGestioneUtility;

struct ManualKind {
    const char* prefix;
    int folder;  // 0 HELP, 1 QEL_PRODUCTS, 2 program folder
};
constexpr ManualKind kManualKinds[] = {{"MVA_", 0},       {"MVC_", 0},       {"MVD_", 0},
                                       {"QelProds_", 0}, {"QelProds_", 1}, {"Installation_", 2}};

}  // namespace

std::string CQELGestioneUtility::BuildMailToLink(const std::vector<std::string>* to,
                                                 const std::vector<std::string>* cc,
                                                 const std::vector<std::string>* bcc, const std::string& subject,
                                                 const std::string& body,
                                                 const std::vector<std::string>* attachments) {
    std::string text = body;
    if (attachments) {
        std::string prefix = "Please attach files '";
        for (auto it = attachments->rbegin(); it != attachments->rend(); ++it) prefix += *it + "; ";
        prefix += "' into this e-mail.\n\n";
        text = prefix + text;
    }
    return Shared::BuildMailToLink(to, cc, bcc, subject, text);
}

bool CQELGestioneUtility::SendMailTo(const std::vector<std::string>* to, const std::vector<std::string>* cc,
                                     const std::vector<std::string>* bcc, const std::string& subject,
                                     const std::string& body, const std::vector<std::string>* attachments) {
    return Shared::OpenMailToLink(BuildMailToLink(to, cc, bcc, subject, body, attachments)) == 1;
}

bool CQELGestioneUtility::SendMailMapi(const std::string& to, const std::string& cc, const std::string& bcc,
                                       const std::string& subject, const std::string& body,
                                       const std::vector<std::string>* attachments, std::string* errorText) {
    try {
        return Shared::ComposeMail(to, cc, bcc, subject, body, attachments, errorText) == 0;
    } catch (...) {
        return false;
    }
}

std::string CQELGestioneUtility::FindManual(int kind, const std::string& language) {
    if (kind < 1 || kind > 6) return {};
    const ManualKind& k = kManualKinds[kind - 1];
    const std::string folder = k.folder == 0   ? GetHelpPath()
                               : k.folder == 1 ? GetProductsPath()
                                               : GetProgramFolder();
    return Shared::FindNewestManual(folder, k.prefix, language);
}

int CQELGestioneUtility::OpenManual(int kind, const std::string& language) {
    if (kind < 1 || kind > 6) return -1;
    const std::string manual = FindManual(kind, language);
    if (manual.empty()) return 3;
    return Shared::OpenManualFile(manual);
}

int CQELGestioneUtility::OpenContactUs() { return Shared::OpenContactUs(GetContactUsPath("contact_us.htm")); }
int CQELGestioneUtility::OpenInBrowser(const std::string& target) { return Shared::OpenInBrowser(target); }
int CQELGestioneUtility::OpenFolderOrFile(const std::string& folder) { return Shared::OpenFolderOrFile(folder); }
int CQELGestioneUtility::OpenExistingFile(const std::string& file) { return Shared::OpenExistingFile(file); }

}  // namespace qeldownload
