// The unbounded channel: a linked list of blocks of slots. Senders claim a position by advancing
// the tail index and receivers by advancing the head index, each with one compare-and-swap, so
// producers never take a lock and never wait for consumers. The last reader of a block frees
// it. Bit 0 of the tail index marks the channel disconnected; bit 0 of the head index says a
// next block is known to exist (so the receiver need not look at the tail).
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/sync/mpmc/waker.hpp>

#include <new>

namespace lumo::inline LUMO_ABI::std::sync::mpmc {

// The outcome of one channel operation; the flavors share it.
enum class Status : u8 { Ok, Empty, Full, Timeout, Disconnected };

}  // namespace lumo::std::sync::mpmc

namespace lumo::inline LUMO_ABI::std::sync::mpmc::list {

using core::sync::atomic::Atomic;
using core::sync::atomic::Ordering;

// A position index moves by 2 (bit 0 is the mark); of each lap of 32 positions the first 31 are
// slots of one block and the last stands for "moving to the next block".
inline constexpr usize SHIFT = 1;
inline constexpr usize MARK_BIT = 1;
inline constexpr usize LAP = 32;
inline constexpr usize BLOCK_CAP = LAP - 1;
// Slot states: written, read, and "the block's destroyer left this slot's reader to finish".
inline constexpr u32 WRITE = 1;
inline constexpr u32 READ = 2;
inline constexpr u32 DESTROY = 4;

template <class T>
class Channel {
    struct Slot {
        alignas(T) unsigned char msg[sizeof(T)];
        Atomic<u32> state{0};
        T* ptr() { return ::std::launder(reinterpret_cast<T*>(msg)); }
        void wait_write() {
            utils::Backoff b;
            while ((state.load(Ordering::Acquire) & WRITE) == 0) b.snooze();
        }
    };
    struct Block {
        Atomic<Block*> next{nullptr};
        Slot slots[BLOCK_CAP];
        Block* wait_next() {
            utils::Backoff b;
            for (;;) {
                Block* n = next.load(Ordering::Acquire);
                if (n != nullptr) return n;
                b.snooze();
            }
        }
        // destroy(): frees the block once every slot from `start` on has been read; a slot still
        // being read gets DESTROY, and its reader carries on from there.
        static void destroy(Block* b, usize start) {
            for (usize i = start; i + 1 < BLOCK_CAP; ++i) {
                Slot& s = b->slots[i];
                if ((s.state.load(Ordering::Acquire) & READ) == 0 &&
                    (s.state.fetch_or(DESTROY, Ordering::AcqRel) & READ) == 0)
                    return;
            }
            utils::destroy(b);
        }
    };
    struct alignas(64) Position {
        Atomic<usize> index{0};
        Atomic<Block*> block{nullptr};
    };

public:
    struct Token {
        Block* block = nullptr;
        usize offset = 0;
    };

    Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Both sides are gone: drop what was never received and free the blocks.
    ~Channel() {
        usize head = head_.index.load(Ordering::Relaxed) & ~MARK_BIT;
        usize tail = tail_.index.load(Ordering::Relaxed) & ~MARK_BIT;
        Block* block = head_.block.load(Ordering::Relaxed);
        while (head != tail) {
            usize offset = (head >> SHIFT) % LAP;
            if (offset < BLOCK_CAP) {
                block->slots[offset].ptr()->~T();
            } else {
                Block* next = block->next.load(Ordering::Relaxed);
                utils::destroy(block);
                block = next;
            }
            head += 1 << SHIFT;
        }
        if (block != nullptr) utils::destroy(block);
    }

    Status try_send(T& msg) { return send(msg, utils::Deadline()); }
    // send(): never blocks; fails only when the receivers are gone (the message stays in msg).
    Status send(T& msg, utils::Deadline) {
        Token t;
        if (!start_send(t)) return Status::Disconnected;
        write(t, msg);
        return Status::Ok;
    }

    Status try_recv(core::option::Option<T>& out) {
        Token t;
        Status s = start_recv(t);
        if (s == Status::Ok) read(t, out);
        return s;
    }
    // recv(): waits for a message until the deadline (none: for ever).
    Status recv(core::option::Option<T>& out, utils::Deadline deadline) {
        for (;;) {
            utils::Backoff backoff;
            for (;;) {
                Status s = try_recv(out);
                if (s != Status::Empty) return s;
                if (backoff.is_completed()) break;
                backoff.snooze();
            }
            if (!receivers_.wait_until([this] { return !is_empty() || is_disconnected(); }, deadline))
                return Status::Timeout;
        }
    }

    // disconnect(): marks the tail; true for the first call. Receivers are woken to see it.
    bool disconnect() {
        usize tail = tail_.index.fetch_or(MARK_BIT, Ordering::SeqCst);
        if ((tail & MARK_BIT) != 0) return false;
        receivers_.notify_all();
        return true;
    }
    bool disconnect_senders() { return disconnect(); }
    bool disconnect_receivers() { return disconnect(); }

    bool is_disconnected() const { return (tail_.index.load(Ordering::SeqCst) & MARK_BIT) != 0; }
    bool is_empty() const {
        usize head = head_.index.load(Ordering::SeqCst);
        usize tail = tail_.index.load(Ordering::SeqCst);
        return (head >> SHIFT) == (tail >> SHIFT);
    }
    bool is_full() const { return false; }

private:
    bool start_send(Token& t) {
        utils::Backoff backoff;
        usize tail = tail_.index.load(Ordering::Acquire);
        Block* block = tail_.block.load(Ordering::Acquire);
        Block* next_block = nullptr;
        for (;;) {
            if ((tail & MARK_BIT) != 0) {
                if (next_block != nullptr) utils::destroy(next_block);
                return false;
            }
            usize offset = (tail >> SHIFT) % LAP;
            // Another sender is installing the next block.
            if (offset == BLOCK_CAP) {
                backoff.snooze();
                tail = tail_.index.load(Ordering::Acquire);
                block = tail_.block.load(Ordering::Acquire);
                continue;
            }
            // This send may fill the block: have the next one ready before claiming.
            if (offset + 1 == BLOCK_CAP && next_block == nullptr) next_block = utils::make<Block>();
            // The first message: install the first block.
            if (block == nullptr) {
                Block* fresh = utils::make<Block>();
                Block* expected = nullptr;
                if (tail_.block.compare_exchange(expected, fresh, Ordering::Release, Ordering::Relaxed)) {
                    head_.block.store(fresh, Ordering::Release);
                    block = fresh;
                } else {
                    if (next_block != nullptr) utils::destroy(next_block);
                    next_block = fresh;
                    tail = tail_.index.load(Ordering::Acquire);
                    block = tail_.block.load(Ordering::Acquire);
                    continue;
                }
            }
            usize new_tail = tail + (1 << SHIFT);
            if (tail_.index.compare_exchange_weak(tail, new_tail, Ordering::SeqCst, Ordering::Acquire)) {
                if (offset + 1 == BLOCK_CAP) {
                    Block* nb = next_block;
                    next_block = nullptr;
                    tail_.block.store(nb, Ordering::Release);
                    // An add, not a store: a disconnect may have set the mark meanwhile.
                    tail_.index.fetch_add(1 << SHIFT, Ordering::Release);
                    block->next.store(nb, Ordering::Release);
                }
                if (next_block != nullptr) utils::destroy(next_block);
                t.block = block;
                t.offset = offset;
                return true;
            }
            block = tail_.block.load(Ordering::Acquire);
            backoff.spin();
        }
    }

    void write(const Token& t, T& msg) {
        Slot& s = t.block->slots[t.offset];
        ::new (static_cast<void*>(s.msg)) T(static_cast<T&&>(msg));
        s.state.fetch_or(WRITE, Ordering::Release);
        receivers_.notify_one();
    }

    Status start_recv(Token& t) {
        utils::Backoff backoff;
        usize head = head_.index.load(Ordering::Acquire);
        Block* block = head_.block.load(Ordering::Acquire);
        for (;;) {
            usize offset = (head >> SHIFT) % LAP;
            if (offset == BLOCK_CAP) {
                backoff.snooze();
                head = head_.index.load(Ordering::Acquire);
                block = head_.block.load(Ordering::Acquire);
                continue;
            }
            usize new_head = head + (1 << SHIFT);
            if ((new_head & MARK_BIT) == 0) {
                usize tail = tail_.index.load(Ordering::SeqCst);
                if ((head >> SHIFT) == (tail >> SHIFT))
                    return (tail & MARK_BIT) != 0 ? Status::Disconnected : Status::Empty;
                // The tail is in a later block: this block is not the last.
                if ((head >> SHIFT) / LAP != (tail >> SHIFT) / LAP) new_head |= MARK_BIT;
            }
            // The first block is still being installed.
            if (block == nullptr) {
                backoff.snooze();
                head = head_.index.load(Ordering::Acquire);
                block = head_.block.load(Ordering::Acquire);
                continue;
            }
            if (head_.index.compare_exchange_weak(head, new_head, Ordering::SeqCst, Ordering::Acquire)) {
                if (offset + 1 == BLOCK_CAP) {
                    Block* next = block->wait_next();
                    usize next_index = (new_head & ~MARK_BIT) + (1 << SHIFT);
                    if (next->next.load(Ordering::Relaxed) != nullptr) next_index |= MARK_BIT;
                    head_.block.store(next, Ordering::Release);
                    head_.index.store(next_index, Ordering::Release);
                }
                t.block = block;
                t.offset = offset;
                return Status::Ok;
            }
            block = head_.block.load(Ordering::Acquire);
            backoff.spin();
        }
    }

    void read(const Token& t, core::option::Option<T>& out) {
        Slot& s = t.block->slots[t.offset];
        s.wait_write();
        T* p = s.ptr();
        out.emplace(static_cast<T&&>(*p));
        p->~T();
        if (t.offset + 1 == BLOCK_CAP) {
            Block::destroy(t.block, 0);
        } else if ((s.state.fetch_or(READ, Ordering::AcqRel) & DESTROY) != 0) {
            Block::destroy(t.block, t.offset + 1);
        }
    }

    Position head_;
    Position tail_;
    waker::SyncWaker receivers_;
};

}  // namespace lumo::std::sync::mpmc::list
