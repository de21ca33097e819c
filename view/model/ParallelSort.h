#pragma once

#include "view/model/ThreadPool.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

// Sorts with the pool: slices sorted at once, then merged pairwise, every merge split
// into independent pieces along its merge path so all threads stay busy to the end.
// Not stable, like the sort it stands for. The merges go through scratch when given (room for
// n elements), else through an array of its own.
template <typename T, typename Less>
void ParallelSort(T* data, size_t n, Less less, ThreadPool& pool, T* scratch = nullptr) {
    const unsigned threads = pool.size();
    if (n <= 32 || threads <= 1) {
        std::sort(data, data + n, less);
        return;
    }
    size_t slices = 1;
    while (slices < threads * 2 && n / (slices * 2) >= 4096) slices *= 2;
    if (slices == 1) {
        std::sort(data, data + n, less);
        return;
    }
    auto bound = [&](size_t k) { return n * k / slices; };
    pool.ParallelFor(slices, [&](size_t k) { std::sort(data + bound(k), data + bound(k + 1), less); });

    std::unique_ptr<T[]> own(scratch ? nullptr : new T[n]);
    T* from = data;
    T* to = scratch ? scratch : own.get();
    for (size_t width = 1; width < slices; width *= 2) {
        const size_t pairs = slices / (width * 2);
        const size_t pieces = std::max<size_t>(1, (threads * 2 + pairs - 1) / pairs);
        pool.ParallelFor(pairs * pieces, [&](size_t job) {
            const size_t pair = job / pieces, piece = job % pieces;
            const T* a = from + bound(pair * width * 2);
            const T* mid = from + bound(pair * width * 2 + width);
            const T* b_end = from + bound(pair * width * 2 + width * 2);
            const size_t aLen = static_cast<size_t>(mid - a), bLen = static_cast<size_t>(b_end - mid);
            T* out = to + bound(pair * width * 2);
            // Where output positions d0 and d1 split A and B (the merge path).
            auto split = [&](size_t d) {
                size_t lo = d > bLen ? d - bLen : 0, hi = std::min(d, aLen);
                while (lo < hi) {
                    const size_t i = (lo + hi) / 2;
                    if (less(mid[d - i - 1], a[i]))
                        hi = i;
                    else
                        lo = i + 1;
                }
                return lo;
            };
            const size_t total = aLen + bLen;
            const size_t d0 = total * piece / pieces, d1 = total * (piece + 1) / pieces;
            const size_t i0 = split(d0), i1 = split(d1);
            std::merge(a + i0, a + i1, mid + (d0 - i0), mid + (d1 - i1), out + d0, less);
        });
        std::swap(from, to);
    }
    if (from != data) {
        pool.ParallelFor(slices,
                         [&](size_t k) { std::copy(from + bound(k), from + bound(k + 1), data + bound(k)); });
    }
}
