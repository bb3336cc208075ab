#pragma once
// What the automation cards show and how their time fields read and step a minute of the
// day, as plain functions, and the singleton `Schedule` that gives them to QML.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>

#include <cstdint>
#include <optional>

namespace vividra {

namespace scheduleCard {

// A stored minute brought into a day as the schedule resolver takes it: the remainder by
// 1440, made non-negative.
int minuteOfDay(std::int64_t minute);
// "h:mm AM" / "h:mm PM" on a 12-hour clock (12:00 AM is midnight, 12:00 PM noon) of the
// minute brought into the day; the same for every locale.
QString timeText(std::int64_t minute);
// The minute of a typed time: "9:30 PM", "9:30pm", "12:05 am" (hour 1 to 12 with AM or PM,
// either case, a space or none) or "21:30" (hour 0 to 23); minutes always two digits.
// Anything else is none.
std::optional<int> parseTime(const QString& text);

// The part of a time text a step changes: the hour, the minutes or AM/PM.
enum class Segment { hour, minute, period };
// The part of `text` (as `timeText` writes it) under the cursor: up to the colon the
// hour, up to the space the minutes, after it AM/PM.
Segment segmentAt(const QString& text, int cursor);
// One step of a part, within the day: an hour, a minute (both wrapping within their own
// field, as a clock's fields do) or between AM and PM.
int step(int minute, Segment segment, int direction);

// "Choose day wallpaper" for the slot "Day".
QString slotName(const QString& label);
// A slot's third line: "From " and the time of the day or the night for "Day" and
// "Night" (exactly), else the label and " mode".
QString slotDetail(const QString& label, std::int64_t dayMinute, std::int64_t nightMinute);

}  // namespace scheduleCard

// The rules above for QML: `Schedule.timeText(minute)`, ...
class ScheduleRules : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Schedule)
    QML_SINGLETON

public:
    explicit ScheduleRules(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QString timeText(double minute) const;
    // The minute, or undefined for a text that is no time.
    Q_INVOKABLE QVariant parseTime(const QString& text) const;
    // The minute after one step of the part under the cursor (`direction` +1 or −1).
    Q_INVOKABLE int step(double minute, const QString& text, int cursor, int direction) const;
    Q_INVOKABLE QString slotName(const QString& label) const { return scheduleCard::slotName(label); }
    Q_INVOKABLE QString slotDetail(const QString& label, double dayMinute, double nightMinute) const;
};

}  // namespace vividra
