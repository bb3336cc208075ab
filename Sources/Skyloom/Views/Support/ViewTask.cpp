// The view-owned task.
#include "Skyloom/Views/Support/ViewTask.hpp"

#include <QPointer>

#include "Platform/Concurrency/Cancellation.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

namespace vividra {

ViewTask::ViewTask(QObject* parent) : QObject(parent) {}

// Stopping the current run lets its `drive` see the stop when it resumes and leave without
// touching this object.
ViewTask::~ViewTask() {
    if (current_) current_->request_stop();
}

// An equal key starts nothing. Before completion the key is only stored, so the bindings QML sets
// at creation trigger no runs. The first run starts in `componentComplete`.
void ViewTask::setKey(const QVariant& key) {
    if (key == key_) return;
    key_ = key;
    emit keyChanged();
    if (complete_) start();
}

void ViewTask::componentComplete() {
    complete_ = true;
    start();
}

// Each start stops the previous run and bumps the generation. A run started as generation 1 that
// finishes after a second start sees `generation_` 2 and discards its outcome, even if it ignored
// its token. `running` stays true across the hand-over.
void ViewTask::start() {
    complete_ = true;
    if (current_) current_->request_stop();
    current_.emplace();
    const int generation = ++generation_;
    setRunning(true);
    drive(key_, *current_, generation);
}

QCoro::Task<QVariant> ViewTask::perform(QVariant key, std::stop_token stop) {
    if (!work_) co_return QVariant();
    co_return co_await work_(std::move(key), std::move(stop));
}

// Key and stop source are taken by value, so they live in the coroutine frame after `start`
// returns. `self` turns null if the task is destroyed during the wait.
QCoro::Task<void> ViewTask::drive(QVariant key, std::stop_source source, int generation) {
    QPointer<ViewTask> self(this);
    QVariant outcome;
    try {
        outcome = co_await perform(std::move(key), source.get_token());
    } catch (const platform::Cancelled&) {
        co_return;
    } catch (const std::exception& error) {
        // An error from a stale or stopped run is dropped. Only the current run reports it, ends
        // `running` and emits `failed`.
        if (!self || source.stop_requested() || generation != self->generation_) co_return;
        Diagnostics::app().error(std::string("a view task failed: ") + error.what());
        self->setRunning(false);
        emit self->failed(QString::fromStdString(error.what()));
        co_return;
    }
    if (!self || source.stop_requested() || generation != self->generation_) co_return;
    self->setRunning(false);
    self->result_ = std::move(outcome);
    emit self->resultChanged();
}

void ViewTask::setRunning(bool running) {
    if (running == running_) return;
    running_ = running;
    emit runningChanged();
}

}  // namespace vividra
