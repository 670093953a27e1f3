// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "databaseurl.h"
#include "result.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class Store;

// The server's one connection to its database, on a thread of its own: the threads that
// answer requests never wait for the database. Work waits in a bounded queue, and whatever
// is not done by its deadline (the queue full, a lock held elsewhere, a database server that
// stopped answering) is answered with a failure at the deadline. The work waiting is run as
// one group in one transaction, so a commit and its sync serve all of it; each is answered
// once the group is committed.
class DatabaseWorker
{
public:
    using Job = std::function<Result<>(Store &)>;
    // Called exactly once, on the worker's threads: the job's result, or why it did not run.
    using Answer = std::function<void(const Result<> &)>;
    using Chore = std::function<Result<>(Store &)>;

    struct Chores
    {
        // Once a second and when stopping, in the next group (the visits counted meanwhile);
        // the answer says whether it was committed.
        std::vector<std::pair<Job, Answer>> writes;
        // Once a second, when stopping and after each group committed, before its answers
        // (the list built again when it changed), outside any transaction.
        std::vector<Chore> reads;
    };

    struct Settings
    {
        DatabaseTarget target;
        std::chrono::milliseconds deadline{3000};
        std::chrono::milliseconds busyTimeout{2000};
        std::size_t queueLimit = 256;
        // A group takes no more jobs past either bound, so one commit stays short.
        std::size_t groupLimit = 128;
        std::chrono::milliseconds groupTime{50};
        // Jobs that only read (searches): run without a transaction or the writer's lock,
        // and the chores only once a second.
        bool readsOnly = false;
        // Qt's name for the connection, one per worker in the process; the thread's name too
        // (what a profiler or /proc/PID/task shows).
        QString connectionName = QStringLiteral("serve");
    };

    DatabaseWorker(Settings settings, Chores chores);
    ~DatabaseWorker();
    DatabaseWorker(const DatabaseWorker &) = delete;
    DatabaseWorker &operator=(const DatabaseWorker &) = delete;

    // Opens the database on the worker's thread and runs the chores once; a file that
    // cannot be written is served read-only.
    Result<> start();
    bool readOnly() const { return readOnlyMode; }
    void submit(Job job, Answer answer);
    // Jobs waiting or under way.
    std::size_t waiting();
    // Runs the chores a last time (bounded by the deadline) and ends the threads.
    void stop();

private:
    struct Entry;
    void work();
    void watch();
    // Runs the jobs waiting (and the chores' writes when due) in one transaction, then the
    // chores' reads, then answers each.
    void runGroup(bool choresDue);
    std::shared_ptr<Entry> nextJob(std::size_t taken, std::chrono::steady_clock::time_point end);
    Result<> runReads(Store &store);

    const Settings settings;
    const Chores chores;
    std::unique_ptr<Store> store; // the worker thread's alone
    bool readOnlyMode = false;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<std::shared_ptr<Entry>> queue;
    std::vector<std::shared_ptr<Entry>> running; // the group under way
    bool stopping = false;
    bool ended = false;
    std::thread worker;
    std::thread watcher;
};
