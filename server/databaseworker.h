// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "databaseurl.h"
#include "result.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Store;

// The server's one connection to its database, on a thread of its own: the threads that
// answer requests never wait for the database. Work waits in a bounded queue, and whatever
// is not done by its deadline (the queue full, a lock held elsewhere, a database server that
// stopped answering) is answered with a failure at the deadline.
class DatabaseWorker
{
public:
    using Job = std::function<Result<>(Store &)>;
    // Called exactly once, on the worker's threads: the job's result, or why it did not run.
    using Answer = std::function<void(const Result<> &)>;
    // Runs once a second and when stopping (visits to write, a list to build again).
    using Chore = std::function<Result<>(Store &)>;

    struct Settings
    {
        DatabaseTarget target;
        std::chrono::milliseconds deadline{3000};
        std::chrono::milliseconds busyTimeout{2000};
        std::size_t queueLimit = 256;
    };

    DatabaseWorker(Settings settings, std::vector<Chore> chores);
    ~DatabaseWorker();
    DatabaseWorker(const DatabaseWorker &) = delete;
    DatabaseWorker &operator=(const DatabaseWorker &) = delete;

    // Opens the database on the worker's thread and runs the chores once; a file that
    // cannot be written is served read-only.
    Result<> start();
    bool readOnly() const { return readOnlyMode; }
    void submit(Job job, Answer answer);
    // Runs the chores a last time (bounded by the deadline) and ends the threads.
    void stop();

private:
    struct Entry;
    void work();
    void watch();
    Result<> runChores(Store &store);

    const Settings settings;
    const std::vector<Chore> chores;
    std::unique_ptr<Store> store; // the worker thread's alone
    bool readOnlyMode = false;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<std::shared_ptr<Entry>> queue;
    std::shared_ptr<Entry> running;
    bool stopping = false;
    bool ended = false;
    std::thread worker;
    std::thread watcher;
};
