#pragma once

#include <QObject>
#include <QTimer>

/**
 * Pages of mapped files that the process touched once (loading its libraries,
 * setting up a call) stay in its page tables for good. On a virtual machine
 * whose hypervisor shadows the guest's page tables, every wake-up of the
 * process costs time in proportion to what is mapped, even at rest, when a
 * tick touches only a few pages. Giving the untouched ones back makes the
 * program's rest cheap there and costs little anywhere: a page used again is
 * mapped again from the page cache on its first access.
 */
namespace MappedFilePages {

struct Released
{
    qint64 bytes = 0; // resident bytes unmapped
    int regions = 0;  // mappings they belonged to
};

/**
 * Unmaps the resident pages of every read-only file mapping of this process
 * that holds no private copy of a page (a relocated library's read-only data
 * does, and keeps it). The files' contents stay in the page cache and come
 * back on the next access; nothing the process wrote is dropped.
 */
Released release();

} // namespace MappedFilePages

/**
 * Gives mapped file pages back once the program has been at rest for a while:
 * after its start and after every call, never while a call is under way.
 */
class RestingMemory : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultRestMs = 10000;

    explicit RestingMemory(QObject *parent = nullptr);

    /** Starts counting the rest (the program has started and is not calling). */
    void start();
    /** A call sequence started (true) or ended (false). */
    void setBusy(bool busy);
    void setRestMs(int ms);

signals:
    void released(qint64 bytes, int regions);

private:
    void onRest();

    QTimer m_rest;
    bool m_busy = false;
};
