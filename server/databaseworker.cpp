// SPDX-License-Identifier: GPL-3.0-or-later
#include "databaseworker.h"

#include "log.h"
#include "store.h"

#include <atomic>
#include <future>
#include <pthread.h>

struct DatabaseWorker::Entry
{
    Job job;
    Answer answer;
    std::chrono::steady_clock::time_point deadline;
    std::atomic<bool> answered = false;

    // Whoever comes first answers: the worker with the result, or the watcher at the
    // deadline.
    bool claim() { return !answered.exchange(true); }
};

namespace {

constexpr auto ChoreInterval = std::chrono::seconds(1);

Failure Late()
{
    return {Failure::Kind::Storage, QStringLiteral("the database did not answer in time")};
}

} // namespace

DatabaseWorker::DatabaseWorker(Settings settings, Chores chores)
    : settings(std::move(settings)), chores(std::move(chores))
{}

DatabaseWorker::~DatabaseWorker()
{
    stop();
}

Result<> DatabaseWorker::start()
{
    std::promise<Result<>> opened;
    auto openedResult = opened.get_future();
    worker = std::thread([this, &opened] {
        // Linux takes at most 15 bytes.
        pthread_setname_np(pthread_self(),
                           ("db-" + settings.connectionName.toStdString()).substr(0, 15).c_str());
        store =
            std::make_unique<Store>(settings.target, settings.connectionName, settings.busyTimeout);
        Result<> result = store->open(true);
        if (result) {
            readOnlyMode = store->readOnly();
            result = runReads(*store);
        }
        const bool ok = result.ok();
        if (!ok)
            store.reset();
        opened.set_value(result);
        if (ok)
            work();
    });
    Result<> result = openedResult.get();
    if (!result) {
        worker.join();
        return result;
    }
    watcher = std::thread([this] { watch(); });
    return result;
}

void DatabaseWorker::submit(Job job, Answer answer)
{
    auto entry = std::make_shared<Entry>();
    entry->job = std::move(job);
    entry->answer = std::move(answer);
    entry->deadline = std::chrono::steady_clock::now() + settings.deadline;
    {
        const std::lock_guard lock(mutex);
        if (!stopping && queue.size() < settings.queueLimit) {
            queue.push_back(std::move(entry));
            wake.notify_all();
            return;
        }
    }
    entry->claim();
    entry->answer(Failure{Failure::Kind::Storage, QStringLiteral("the database queue is full")});
}

std::size_t DatabaseWorker::waiting()
{
    const std::lock_guard lock(mutex);
    return queue.size() + running.size();
}

Result<> DatabaseWorker::runReads(Store &work)
{
    for (const Chore &chore : chores.reads) {
        if (Result<> done = chore(work); !done)
            return done;
    }
    return Done{};
}

void DatabaseWorker::work()
{
    auto nextChores = std::chrono::steady_clock::now() + ChoreInterval;
    for (;;) {
        bool last = false;
        bool choresDue = false;
        {
            std::unique_lock lock(mutex);
            wake.wait_until(lock, nextChores, [&] { return stopping || !queue.empty(); });
            last = stopping && queue.empty();
            choresDue = last || std::chrono::steady_clock::now() >= nextChores;
        }
        if (choresDue)
            nextChores = std::chrono::steady_clock::now() + ChoreInterval;
        // A connection to a PostgreSQL server lost is made again when next needed; an
        // SQLite file is kept open, whatever its state.
        if (!store) {
            store = std::make_unique<Store>(settings.target, settings.connectionName,
                                            settings.busyTimeout);
            if (Result<> opened = store->open(); !opened) {
                LogStorageFault(opened.failure().cause);
                store.reset();
            }
        }
        runGroup(choresDue);
        if (last)
            break;
    }
    store.reset();
    const std::lock_guard lock(mutex);
    ended = true;
    finished.notify_all();
}

std::shared_ptr<DatabaseWorker::Entry>
DatabaseWorker::nextJob(std::size_t taken, std::chrono::steady_clock::time_point end)
{
    const std::lock_guard lock(mutex);
    while (!queue.empty() && taken < settings.groupLimit &&
           std::chrono::steady_clock::now() < end) {
        std::shared_ptr<Entry> entry = queue.front();
        queue.pop_front();
        // One answered at its deadline while it waited is not run, so nothing refused is
        // stored.
        if (entry->answered)
            continue;
        running.push_back(entry);
        return entry;
    }
    return nullptr;
}

void DatabaseWorker::runGroup(bool choresDue)
{
    std::vector<std::shared_ptr<Entry>> group;
    // A read-only file takes no transaction; what the chores would write waits.
    if (choresDue && store && !store->readOnly()) {
        for (const auto &[job, answer] : chores.writes) {
            auto entry = std::make_shared<Entry>();
            entry->job = job;
            entry->answer = answer;
            entry->deadline = std::chrono::steady_clock::time_point::max();
            group.push_back(std::move(entry));
        }
    }
    bool waiting = false;
    {
        const std::lock_guard lock(mutex);
        waiting = !queue.empty();
        running = group;
    }
    std::vector<Result<>> results;
    Result<> committed = Done{};
    if (!group.empty() || waiting) {
        const Result<> opened = !store               ? Result<>(Failure{Failure::Kind::Storage,
                                                          QStringLiteral("no database connection")})
                                : settings.readsOnly ? Result<>(Done{})
                                                     : store->beginGroup();
        for (const auto &entry : group)
            results.push_back(opened ? entry->job(*store) : opened);
        // Jobs that come while the group runs join it, up to its bounds.
        const auto end = std::chrono::steady_clock::now() + settings.groupTime;
        const std::size_t chored = group.size();
        while (auto entry = nextJob(group.size() - chored, end)) {
            results.push_back(opened ? entry->job(*store) : opened);
            group.push_back(std::move(entry));
        }
        committed = opened && !settings.readsOnly ? store->commitGroup() : opened;
    }
    // The list shows what was committed before any client hears of it; reads change nothing.
    Result<> read = Done{};
    if (store && (choresDue || (committed && !group.empty() && !settings.readsOnly)))
        read = runReads(*store);

    // Each is answered its own failure, or the commit's: a write that failed alone was undone
    // alone; a commit that failed undid them all, as it would have undone each alone.
    bool storageFault = !read && read.failure().kind == Failure::Kind::Storage;
    if (storageFault)
        LogStorageFault(read.failure().cause);
    for (std::size_t i = 0; i < group.size(); ++i) {
        const Result<> &outcome = results[i] ? committed : results[i];
        if (!outcome && outcome.failure().kind == Failure::Kind::Storage) {
            storageFault = true;
            LogStorageFault(outcome.failure().cause);
        }
        // One that ran past its deadline was answered then, and may still be stored: the
        // client is told to try again, which only adds a vote.
        if (group[i]->claim())
            group[i]->answer(outcome);
    }
    {
        const std::lock_guard lock(mutex);
        running.clear();
    }
    if (storageFault && settings.target.kind == DatabaseTarget::Kind::Postgresql)
        store.reset();
}

void DatabaseWorker::watch()
{
    std::unique_lock lock(mutex);
    while (!stopping) {
        wake.wait_for(lock, std::chrono::milliseconds(50));
        const auto now = std::chrono::steady_clock::now();
        std::vector<std::shared_ptr<Entry>> late;
        // The queue is in deadline order: all entries share one time-out.
        while (!queue.empty() && queue.front()->deadline <= now) {
            late.push_back(queue.front());
            queue.pop_front();
        }
        for (const auto &entry : running) {
            if (entry->deadline <= now)
                late.push_back(entry);
        }
        lock.unlock();
        for (const auto &entry : late) {
            if (entry->claim()) {
                LogStorageFault(Late().cause);
                entry->answer(Late());
            }
        }
        lock.lock();
    }
}

void DatabaseWorker::stop()
{
    std::unique_lock lock(mutex);
    if (!worker.joinable())
        return;
    stopping = true;
    std::deque<std::shared_ptr<Entry>> left;
    left.swap(queue);
    wake.notify_all();
    lock.unlock();
    for (const auto &entry : left) {
        if (entry->claim())
            entry->answer(Failure{Failure::Kind::Storage, QStringLiteral("stopping")});
    }
    if (watcher.joinable())
        watcher.join();
    lock.lock();
    // A database that does not answer must not keep the process from ending.
    const bool done =
        finished.wait_for(lock, settings.deadline + std::chrono::seconds(1), [&] { return ended; });
    lock.unlock();
    if (done)
        worker.join();
    else
        worker.detach();
}
