/*
 * Builds the self-check's closing report. buildText and systemText make the two identity strings,
 * and reportDocument puts them beside the check entries and their tallies. finish serialises that
 * document, stores it in the data folder, echoes it, and returns whether every entry passed.
 */
#include "Skyloom/SelfCheck/SelfCheckReport.hpp"

#include <QString>
#include <QSysInfo>

#include <cstdio>

#include "Platform/System/AppBundle.hpp"
#include "Skyloom/CheckReports/CheckReportFile.hpp"

namespace vividra::SelfCheck {

namespace fs = std::filesystem;

namespace {

std::string infoText(const platform::AppBundle& bundle, std::string_view key, std::string_view fallback) {
    const auto value = bundle.infoValue(key);
    // A null value is treated like a missing key and gives the fallback; any other non-string
    // value, such as the number 42, becomes its JSON text "42".
    if (!value || value->is_null()) return std::string(fallback);
    if (value->is_string()) return value->get<std::string>();
    return value->dump();
}

}  // namespace

std::string buildText(const platform::AppBundle& bundle) {
    return infoText(bundle, "CFBundleShortVersionString", "development") + "-" +
           infoText(bundle, "CFBundleVersion", "0");
}

std::string systemText() {
    return QSysInfo::prettyProductName().toStdString() + ", kernel " + QSysInfo::kernelVersion().toStdString();
}

Json reportDocument(const CheckList& checks, const std::string& build, const std::string& os) {
    const auto passedCount = std::ranges::count_if(checks.entries, passed);
    const auto failedCount = std::ranges::count_if(checks.entries, failed);
    return Json{{"build", build},
                {"checks", Json(checks.entries)},
                {"failed", failedCount},
                {"os", os},
                {"passed", passedCount}};
}

bool finish(const fs::path& dataRoot, const CheckList& checks, const std::string& build, const std::string& os,
            const std::function<void(const std::string&)>& print) {
    std::string text;
    try {
        text = json::writePretty(reportDocument(checks, build, os));
    } catch (const std::exception&) {
        // If serialising fails, nothing is written or printed, but the returned result still comes
        // from the entries.
        return allPassed(checks);
    }
    checkReportFile::replace(dataRoot, reportName, text);
    // The line feed is added after the file is written, so the file holds the document without a
    // trailing newline while the printed text ends with one.
    text += '\n';
    if (print) {
        print(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    return allPassed(checks);
}

}  // namespace vividra::SelfCheck
