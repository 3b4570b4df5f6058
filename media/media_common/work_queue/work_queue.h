// The process-wide queue of small jobs for asynchronous picture processing. It has no thread of
// its own: jobs run on whichever thread calls work_queue_execute_one / work_queue_execute_all
// (the media framework's workers) or waits in work_queue_wait_until_greater_than (a thread
// waiting for a surface plane to be written).
//
// 1. work_queue_init(env) once per process (zv_media_app_init does it); null means the default
//    environment.
// 2. work_queue_submit(fn, data, length) from any thread: the data (at most 32 bytes) is copied
//    into a block of the work block allocator, so submitting takes nothing from the system heap.
// 3. fn(data, length) runs on exactly one thread at a time and answers what happens next:
//    no progress (run again later), waiting for an input (parked until a wake-up), finished or
//    aborted (block freed). Parked blocks come back all at once when a wake-up finds a waiting
//    thread or 8 parked blocks, when an idle work_queue_execute_one runs more than 1 s after the
//    last re-queue, or after more than 1000 consecutive results of no progress.
// 4. Producers of inputs call work_queue_wake_waiters so that parked jobs get another chance.
// Broken invariants (markers, list tails, more than 32 bytes, a 1000th parked block) stop the
// process: they are our own callers' mistakes.
#pragma once

struct media_environment;

enum work_function_return_t : int {
    WORK_FUNCTION_RETURN_NO_PROGRESS = 0,
    WORK_FUNCTION_RETURN_WAITING = 1,
    WORK_FUNCTION_RETURN_FINISHED = 2,
    WORK_FUNCTION_RETURN_ABORTED = 3
};

typedef work_function_return_t (*work_function_t)(unsigned char* data, int data_length);

static const int WORK_QUEUE_MAX_DATA_LENGTH = 32;

void work_queue_init(media_environment* env);

// Copies data_length bytes (0 to 32) of data; the caller keeps its buffer.
void work_queue_submit(work_function_t fn, unsigned char* data, int data_length);
// Runs at most one job. False when the run queue was empty; true when a job ran and the queue
// may hold more.
bool work_queue_execute_one();
void work_queue_execute_all();
// True when the run queue holds a block: a look without the lock, for a caller that runs the
// queue between other work and need not enter it while it is empty.
bool work_queue_has_work();
// Re-queues the parked blocks and wakes every thread sleeping in
// work_queue_wait_until_greater_than, when any thread sleeps there or 8 blocks are parked.
void work_queue_wake_waiters();
// Returns the counter's value once it is at least value (equality ends the wait at once),
// running jobs meanwhile.
int work_queue_wait_until_greater_than(volatile int* counter, int value);
