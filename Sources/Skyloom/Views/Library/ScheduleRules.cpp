// What the automation cards show, and their time fields' reading and stepping.
#include "Skyloom/Views/Library/ScheduleRules.hpp"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace vividra {
namespace {

// Minutes in a day: 24 × 60.
constexpr int minutesPerDay = 1440;

// A QML number as a stored minute; what is no number counts as 0.
std::int64_t storedMinute(double minute) {
    // NaN and infinities return 0 before the cast, which would be undefined for them. The fraction
    // is dropped and the sign is kept: −90.5 gives −90, which `minuteOfDay` later brings to 1350.
    if (!std::isfinite(minute)) return 0;
    // Beyond 2^63 only the remainder by 1440 matters, which fmod keeps exactly.
    return static_cast<std::int64_t>(std::fmod(std::trunc(minute), minutesPerDay));
}

}  // namespace

// `%` keeps the dividend's sign in C++, so −30 % 1440 is −30; adding 1440 gives 1410, 11:30 PM.
int scheduleCard::minuteOfDay(std::int64_t minute) {
    const auto remainder = static_cast<int>(minute % minutesPerDay);
    return remainder < 0 ? remainder + minutesPerDay : remainder;
}

// The hour 0...23 maps to 1...12 through `(hour + 11) % 12 + 1`: minute 0 gives "12:00 AM" and 780
// (hour 13) gives "1:00 PM"; the minutes are zero-padded to two digits.
QString scheduleCard::timeText(std::int64_t minute) {
    const int m = minuteOfDay(minute);
    const int hour = m / 60;
    return QStringLiteral("%1:%2 %3")
        .arg(QString::number((hour + 11) % 12 + 1), QStringLiteral("%1").arg(m - 60 * hour, 2, 10, QChar('0')),
             m < 720 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

// The 12-hour form is tried first; `hour % 12` maps 12 AM to 0 and leaves 12 PM at 12, so "12:05
// am" is 5, "12:05 pm" 725 and "9:30 PM" 1290.
std::optional<int> scheduleCard::parseTime(const QString& text) {
    static const QRegularExpression clock12(QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})\\s*([AaPp])[Mm]\\s*$"));
    static const QRegularExpression clock24(QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})\\s*$"));
    if (const auto match = clock12.match(text); match.hasMatch()) {
        const int hour = match.captured(1).toInt();
        const int minute = match.captured(2).toInt();
        if (hour < 1 || hour > 12 || minute > 59) return std::nullopt;
        const bool pm = match.captured(3).compare(QStringLiteral("p"), Qt::CaseInsensitive) == 0;
        return (hour % 12 + (pm ? 12 : 0)) * 60 + minute;
    }
    // The 24-hour form without AM/PM: "21:30" gives 1290 and "24:00" none.
    if (const auto match = clock24.match(text); match.hasMatch()) {
        const int hour = match.captured(1).toInt();
        const int minute = match.captured(2).toInt();
        if (hour > 23 || minute > 59) return std::nullopt;
        return hour * 60 + minute;
    }
    return std::nullopt;
}

// The space is searched from the colon on. For "9:30 PM" (colon at 1, space at 4), cursors 0 to 1
// are the hour, 2 to 4 the minutes and 5 on AM/PM; a text without a colon is all hour.
scheduleCard::Segment scheduleCard::segmentAt(const QString& text, int cursor) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const qsizetype space = text.indexOf(QLatin1Char(' '), colon < 0 ? 0 : colon);
    if (colon < 0 || cursor <= colon) return Segment::hour;
    if (space < 0 || cursor <= space) return Segment::minute;
    return Segment::period;
}

// Any direction that is not negative, 0 included, steps forward.
int scheduleCard::step(int minute, Segment segment, int direction) {
    const int m = minuteOfDay(minute);
    const int hour = m / 60;
    const int minutes = m % 60;
    const int sign = direction < 0 ? -1 : 1;
    switch (segment) {
    case Segment::hour: {
        // Within the same half of the day, as the hour field of a 12-hour clock.
        const int half = hour / 12 * 12;
        // Adding 12 before the second `% 12` keeps a negative remainder in range. The hour wraps
        // within its half of the day: 23:10 stepped forward gives 12:10 and stays PM, and 0:30
        // stepped back gives 11:30 AM.
        return (half + ((hour - half + sign) % 12 + 12) % 12) * 60 + minutes;
    }
    // Only the minutes wrap: 59 stepped forward gives 0, and the hour stays.
    case Segment::minute: return hour * 60 + ((minutes + sign) % 60 + 60) % 60;
    // The direction does not matter here: adding 720 toggles between AM and PM either way.
    case Segment::period: return (m + 720) % minutesPerDay;
    }
    // Reached only for a value outside the three segments.
    return m;
}

// The label is lower-cased: "Night" gives "Choose night wallpaper".
QString scheduleCard::slotName(const QString& label) {
    return QStringLiteral("Choose ") + label.toLower() + QStringLiteral(" wallpaper");
}

// The comparison is exact and case-sensitive, so "day" takes the mode line: "day mode".
QString scheduleCard::slotDetail(const QString& label, std::int64_t dayMinute, std::int64_t nightMinute) {
    if (label == QStringLiteral("Day")) return QStringLiteral("From ") + timeText(dayMinute);
    if (label == QStringLiteral("Night")) return QStringLiteral("From ") + timeText(nightMinute);
    return label + QStringLiteral(" mode");
}

// Each QML number goes through `storedMinute` first, so NaN, infinities and fractions never reach
// the integer rules.
QString ScheduleRules::timeText(double minute) const { return scheduleCard::timeText(storedMinute(minute)); }

// An invalid `QVariant` reaches QML as undefined.
QVariant ScheduleRules::parseTime(const QString& text) const {
    const auto minute = scheduleCard::parseTime(text);
    return minute ? QVariant(*minute) : QVariant();
}

// The minute is brought into the day before stepping, so the result is always 0...1439.
int ScheduleRules::step(double minute, const QString& text, int cursor, int direction) const {
    return scheduleCard::step(scheduleCard::minuteOfDay(storedMinute(minute)), scheduleCard::segmentAt(text, cursor),
                              direction);
}

QString ScheduleRules::slotDetail(const QString& label, double dayMinute, double nightMinute) const {
    return scheduleCard::slotDetail(label, storedMinute(dayMinute), storedMinute(nightMinute));
}

}  // namespace vividra
