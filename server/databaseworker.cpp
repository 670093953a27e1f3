// SPDX-License-Identifier: GPL-3.0-or-later
#include "databaseworker.h"

#include "log.h"
#include "store.h"

#include <atomic>
#include <future>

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

DatabaseWorker::DatabaseWorker(Settings settings, std::vector<Chore> chores)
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
        store =
            std::make_unique<Store>(settings.target, QStringLiteral("serve"), settings.busyTimeout);
        Result<> result = store->open(true);
        if (result) {
            readOnlyMode = store->readOnly();
            result = runChores(*store);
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

Result<> DatabaseWorker::runChores(Store &work)
{
    for (const Chore &chore : chores) {
        if (Result<> done = chore(work); !done)
            return done;
    }
    return Done{};
}

void DatabaseWorker::work()
{
    auto nextChores = std::chrono::steady_clock::now() + ChoreInterval;
    for (;;) {
        std::shared_ptr<Entry> entry;
        bool choresDue = false;
        bool last = false;
        {
            std::unique_lock lock(mutex);
            wake.wait_until(lock, nextChores, [&] { return stopping || !queue.empty(); });
            if (!queue.empty()) {
                entry = queue.front();
                queue.pop_front();
                running = entry;
            } else {
                last = stopping;
                choresDue = last || std::chrono::steady_clock::now() >= nextChores;
            }
        }
        // A connection to a PostgreSQL server lost is made again when next needed; an
        // SQLite file is kept open, whatever its state.
        if (!store) {
            store = std::make_unique<Store>(settings.target, QStringLiteral("serve"),
                                            settings.busyTimeout);
            if (Result<> opened = store->open(); !opened) {
                LogStorageFault(opened.failure().cause);
                store.reset();
            }
        }
        Result<> result = store ? Result<>(Done{}) : Result<>(Failure{});
        if (entry) {
            // One answered at its deadline while it waited is not run, so nothing refused
            // is stored. One that runs past its deadline is answered then, and may still
            // be stored: the client is told to try again, which only adds a vote.
            if (!entry->answered) {
                result = store ? entry->job(*store)
                               : Result<>(Failure{Failure::Kind::Storage,
                                                  QStringLiteral("no database connection")});
                if (entry->claim())
                    entry->answer(result);
            }
            const std::lock_guard lock(mutex);
            running.reset();
        } else if (choresDue && store) {
            nextChores = std::chrono::steady_clock::now() + ChoreInterval;
            result = runChores(*store);
        } else if (choresDue) {
            nextChores = std::chrono::steady_clock::now() + ChoreInterval;
        }
        if (!result && result.failure().kind == Failure::Kind::Storage) {
            LogStorageFault(result.failure().cause);
            if (settings.target.kind == DatabaseTarget::Kind::Postgresql)
                store.reset();
        }
        if (last)
            break;
    }
    store.reset();
    const std::lock_guard lock(mutex);
    ended = true;
    finished.notify_all();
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
        if (running && running->deadline <= now)
            late.push_back(running);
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
