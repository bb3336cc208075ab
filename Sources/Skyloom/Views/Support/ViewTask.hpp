#pragma once
// Work a view starts and that lives as long as the view: `ViewTask` runs once the view is
// complete and again on each change of its `key`, first stopping the previous run's stop
// token; destroying it stops the run. A run's outcome reaches `result` only while the run
// is the current one and was not stopped, so a stopped run writes nothing. What a run does
// is C++: a subclass's `perform`, or the work a C++ owner gives (`setWork`).

#include <QObject>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQmlIntegration/qqmlintegration.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stop_token>

namespace vividra {

class ViewTask : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QVariant key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QVariant result READ result NOTIFY resultChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    using Work = std::function<QCoro::Task<QVariant>(QVariant key, std::stop_token stop)>;

    explicit ViewTask(QObject* parent = nullptr);
    ~ViewTask() override;

    QVariant key() const { return key_; }
    void setKey(const QVariant& key);
    QVariant result() const { return result_; }
    bool running() const { return running_; }

    // The work of each run (C++ owners); replaces none.
    void setWork(Work work) { work_ = std::move(work); }
    // Starts a run now (a C++ owner that is not created by QML: there is no completion).
    void start();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void keyChanged();
    void resultChanged();
    void runningChanged();
    // A run ended with an error other than a stop; `message` is its description.
    void failed(const QString& message);

protected:
    // One run; `stop` is requested when the key changes or the task goes. Test it after
    // every wait before touching anything the view owns. The default runs the work given.
    virtual QCoro::Task<QVariant> perform(QVariant key, std::stop_token stop);

private:
    QCoro::Task<void> drive(QVariant key, std::stop_source source, int generation);
    void setRunning(bool running);

    QVariant key_;
    QVariant result_;
    Work work_;
    bool complete_ = false;
    bool running_ = false;
    int generation_ = 0;
    std::optional<std::stop_source> current_;
};

}  // namespace vividra
