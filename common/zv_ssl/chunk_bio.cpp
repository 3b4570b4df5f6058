// The chunk BIO pair: two in-memory BIO ends that pass whole datagrams to each other.
#include "common/zv_ssl/chunk_bio.h"

#include "common/zv_environment/zv_mutex.h"

#include <openssl/bio.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace Ssl {
namespace {

const long kFallbackMtu = 548;

struct Chunk
{
    unsigned char* data;
    uint32_t size;
    uint32_t offset;
    Chunk* next;
};

// The mutex guarding both queues; it goes with the last end.
struct SharedLock
{
    ZvMutex* mutex;
    std::atomic<int> users;
};

struct ChunkEnd
{
    ChunkEnd* peer;
    SharedLock* lock;
    bool first;
    Chunk* head;
    Chunk* tail;
};

ChunkEnd* endOf(BIO* b)
{
    return static_cast<ChunkEnd*>(BIO_get_data(b));
}

void freeChunks(ChunkEnd* end)
{
    while (Chunk* chunk = end->head) {
        end->head = chunk->next;
        delete[] chunk->data;
        delete chunk;
    }
    end->tail = nullptr;
}

int chunkWrite(BIO* b, const char* data, int length)
{
    ChunkEnd* end = endOf(b);
    BIO_clear_retry_flags(b);
    if (end == nullptr || length < 0 || (length > 0 && data == nullptr))
        return -1;
    Chunk* chunk = new (std::nothrow) Chunk{nullptr, uint32_t(length), 0, nullptr};
    if (chunk == nullptr)
        return -1;
    chunk->data = new (std::nothrow) unsigned char[length > 0 ? length : 1];
    if (chunk->data == nullptr) {
        delete chunk;
        return -1;
    }
    if (length > 0)
        std::memcpy(chunk->data, data, size_t(length));

    bool delivered = false;
    zv_mutex_lock(end->lock->mutex, __FILE__, __LINE__);
    if (ChunkEnd* peer = end->peer) {
        if (peer->tail != nullptr)
            peer->tail->next = chunk;
        else
            peer->head = chunk;
        peer->tail = chunk;
        delivered = true;
    }
    zv_mutex_unlock(end->lock->mutex, __FILE__, __LINE__);
    if (!delivered) {
        // The other end is gone: nobody can ever read this.
        delete[] chunk->data;
        delete chunk;
        return -1;
    }
    return length;
}

int chunkRead(BIO* b, char* buffer, int size)
{
    ChunkEnd* end = endOf(b);
    BIO_clear_retry_flags(b);
    if (end == nullptr || buffer == nullptr || size <= 0)
        return 0;
    int count = 0;
    zv_mutex_lock(end->lock->mutex, __FILE__, __LINE__);
    if (Chunk* chunk = end->head) {
        uint32_t left = chunk->size - chunk->offset;
        uint32_t take = left < uint32_t(size) ? left : uint32_t(size);
        std::memcpy(buffer, chunk->data + chunk->offset, take);
        chunk->offset += take;
        count = int(take);
        if (chunk->offset == chunk->size) {
            end->head = chunk->next;
            if (end->head == nullptr)
                end->tail = nullptr;
            delete[] chunk->data;
            delete chunk;
        }
    }
    zv_mutex_unlock(end->lock->mutex, __FILE__, __LINE__);
    if (count == 0)
        BIO_set_retry_read(b); // nothing yet: the library asks again later
    return count;
}

int chunkPuts(BIO* b, const char* text)
{
    return chunkWrite(b, text, text != nullptr ? int(std::strlen(text)) : 0);
}

long chunkCtrl(BIO* b, int request, long, void*)
{
    ChunkEnd* end = endOf(b);
    switch (request) {
    case BIO_CTRL_RESET:
        if (end != nullptr) {
            zv_mutex_lock(end->lock->mutex, __FILE__, __LINE__);
            freeChunks(end);
            zv_mutex_unlock(end->lock->mutex, __FILE__, __LINE__);
        }
        return 1;
    case BIO_CTRL_FLUSH:
        // Writes are delivered at once, so there is nothing to push. The SSL object flushes
        // its end after every flight; discarding there would drop received datagrams that
        // are queued but not read yet.
        return 1;
    case BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT:
        return 1;
    case BIO_CTRL_DGRAM_GET_FALLBACK_MTU:
        return kFallbackMtu;
    default:
        return 0;
    }
}

int chunkCreate(BIO* b)
{
    ChunkEnd* end = new (std::nothrow) ChunkEnd{};
    if (end == nullptr)
        return 0;
    BIO_set_data(b, end);
    return 1;
}

int chunkDestroy(BIO* b)
{
    ChunkEnd* end = endOf(b);
    if (end == nullptr)
        return 1;
    SharedLock* lock = end->lock;
    if (lock != nullptr) {
        zv_mutex_lock(lock->mutex, __FILE__, __LINE__);
        freeChunks(end);
        if (end->peer != nullptr)
            end->peer->peer = nullptr;
        zv_mutex_unlock(lock->mutex, __FILE__, __LINE__);
        if (lock->users.fetch_sub(1) == 1) {
            zv_mutex_destroy(lock->mutex, __FILE__, __LINE__);
            delete lock;
        }
    }
    delete end;
    BIO_set_data(b, nullptr);
    BIO_set_init(b, 0);
    return 1;
}

BIO_METHOD* chunkMethod()
{
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(kChunkBioType, "Chunk BIO");
        if (m != nullptr) {
            BIO_meth_set_write(m, chunkWrite);
            BIO_meth_set_read(m, chunkRead);
            BIO_meth_set_puts(m, chunkPuts);
            BIO_meth_set_ctrl(m, chunkCtrl);
            BIO_meth_set_create(m, chunkCreate);
            BIO_meth_set_destroy(m, chunkDestroy);
        }
        return m;
    }();
    return method;
}

} // namespace

bool createChunkBioPair(bio_st** networkSide, bio_st** sslSide)
{
    if (networkSide == nullptr || sslSide == nullptr || chunkMethod() == nullptr)
        return false;
    BIO* first = BIO_new(chunkMethod());
    if (first == nullptr)
        return false;
    BIO* second = BIO_new(chunkMethod());
    if (second == nullptr) {
        BIO_free(first);
        return false;
    }
    SharedLock* lock = new (std::nothrow) SharedLock{nullptr, {2}};
    if (lock != nullptr)
        lock->mutex = zv_mutex_create("mutex", __FILE__, __LINE__);
    if (lock == nullptr || lock->mutex == nullptr) {
        delete lock;
        BIO_free(first);
        BIO_free(second);
        return false;
    }
    ChunkEnd* a = endOf(first);
    ChunkEnd* b = endOf(second);
    a->peer = b;
    b->peer = a;
    a->lock = lock;
    b->lock = lock;
    a->first = true;
    BIO_set_init(first, 1);
    BIO_set_init(second, 1);
    *networkSide = first;
    *sslSide = second;
    return true;
}

} // namespace Ssl
