// Speed of the stream page analysis on the text the browser hands over (UTF-16).
// Prints one line per page: page=<name> bytes=<n> mb_per_s=<x>, where bytes
// counts the UTF-16 input (two per character) and a MB is 10^6 bytes. Each
// figure is the median of several runs.

#include "notifier/profiles/readings.h"
#include "notifier/watch/pageanalysis.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using kwillwatch::AnalysePage;
using kwillwatch::PageAnalysis;

namespace {

constexpr qsizetype kKiB = 1024;
constexpr qsizetype kMiB = 1024 * kKiB;

const QStringList kAuthors = {"Ana Ribeiro", "Jérôme Lefèvre", "Kenji Sato",
                              "Zoë Brandt",  "Marta Nowak",    "Olu Adeyemi"};
const QStringList kTexts = {
    "Back from the mountains, the light was unreal this morning.",
    "Très belle soirée, merci à tous ! À bientôt 🎉",
    "New release is out: 3 fixes, 12 improvements, see the notes at <a "
    "href=\"https://example.org/notes\">example.org/notes</a>.",
    "Anyone tried the 10:30 train to the coast? It was 25 minutes late again.",
    "Reading list for the weekend: 1) the old one, 2) the new one, 3) something else.",
    "Größere Änderungen kommen nächste Woche — Details folgen.",
};

// A stream page of about `bytes` bytes of UTF-16: title bar with the
// notification count, the marker, then posts newest first, each with +1 and
// comment counts and comment times that come close to the two patterns.
QString StreamPage(qsizetype bytes)
{
    std::mt19937 random(42);
    auto pick = [&](const QStringList &list) {
        return list.at(static_cast<qsizetype>(random() % list.size()));
    };
    auto two = [](int n) { return QString::number(n).rightJustified(2, '0'); };

    QString page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Kwill"
                   "</title><style>.bar{display:flex}.card{margin:8px}</style></head>\n<body>"
                   "<div class=\"bar\"><div class=\"brand\"><span>Kwill</span></div>"
                   "<div class=\"title\"><span>Stream</span></div>"
                   "<div class=\"bell\"><a href=\"/notifications\" title=\"Notifications\">"
                   "<span><span>7</span></span></a></div></div>\n<div class=\"main\">\n";
    int minutes = 23 * 60 + 59;
    for (int post = 100000; page.size() * 2 < bytes; --post) {
        minutes = std::max(0, minutes - static_cast<int>(random() % 7));
        const QString time = two(minutes / 60) + ":" + two(minutes % 60);
        page += "<div class=\"card post\"><div class=\"head\"><span class=\"author\">" +
                pick(kAuthors) + "</span> <span><a href=\"/posts/" + QString::number(post) + "\">" +
                time + "</a></span> &nbsp;-&nbsp; <span>Public</span></div>" +
                "<div class=\"text\">" + pick(kTexts) + "</div><div class=\"foot\"><span>+" +
                QString::number(random() % 300) + "</span> <span>" +
                QString::number(random() % 40) + "</span></span></div>";
        for (int c = static_cast<int>(random() % 3); c > 0; --c) {
            page += "<div class=\"comment\"><span class=\"author\">" + pick(kAuthors) +
                    "</span> <span class=\"time\">" + time + "</span> " + pick(kTexts) + "</div>";
        }
        page += "</div>\n";
    }
    return page + "</div>\n</body></html>\n";
}

// Repeats `piece` to `bytes` bytes of UTF-16; the marker at the very end makes
// the analysis scan the whole page for markers and then for both patterns.
QString HostilePage(const QString &piece, qsizetype bytes)
{
    QString page = piece.repeated(bytes / 2 / piece.size());
    return page + "<div class=\"title\"><span>Stream</span></div>";
}

struct Page
{
    const char *name;
    QString text;
};

template <typename Run> double MedianSeconds(int runs, Run run)
{
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        seconds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

void Print(const char *what, const char *name, qsizetype bytes, double seconds)
{
    std::printf("%s=%s bytes=%lld mb_per_s=%.0f\n", what, name, static_cast<long long>(bytes),
                static_cast<double>(bytes) / 1e6 / seconds);
    std::fflush(stdout);
}

} // namespace

int main()
{
    const std::vector<Page> pages = {
        {"stream-100k", StreamPage(100 * kKiB)},
        {"stream-1m", StreamPage(1 * kMiB)},
        {"stream-10m", StreamPage(10 * kMiB)},
        {"hostile-digits-10m", HostilePage("0123456789", 10 * kMiB)},
        {"hostile-time-near-miss-10m", HostilePage("12:34</a></span> &nbsp;-&nbsp;X", 10 * kMiB)},
        {"hostile-count-near-miss-10m", HostilePage(">12345</span></span>", 10 * kMiB)},
    };

    volatile int sink = 0;
    for (const Page &page : pages) {
        const qsizetype bytes = page.text.size() * 2;
        const int runs = bytes < kMiB ? 201 : bytes < 5 * kMiB ? 41 : 11;
        // The values a refresh would carry over; the page always changes them.
        const double seconds = MedianSeconds(runs, [&] {
            const PageAnalysis result = AnalysePage(page.text, "00:00", "0");
            sink = sink + result.alert + (result.time ? 1 : 0);
        });
        Print("page", page.name, bytes, seconds);
    }

    // The part of the work that is only the conversion to UTF-8.
    const Page &large = pages[2];
    const double seconds = MedianSeconds(11, [&] { sink = sink + large.text.toUtf8().size(); });
    Print("utf8_conversion_only", large.name, large.text.size() * 2, seconds);

    // A watch profile's own source pattern on the same page: the first
    // notification count, read with its compiled pattern as a check reads it.
    kwillwatch::Reading count;
    count.label = QStringLiteral("Count");
    count.kind = kwillwatch::ReadingKind::Source;
    count.expression = QStringLiteral(">(\\d+)</span></span></a>");
    const kwillwatch::PatternReadings readings({count});
    const double patternSeconds =
        MedianSeconds(11, [&] { sink = sink + readings.read(0, large.text).value.size(); });
    Print("profile_source_pattern", large.name, large.text.size() * 2, patternSeconds);
    return 0;
}
