// The two memory pools of torvel.
//
// Both hand out 4-byte-aligned pieces (8-byte-aligned from 8 bytes up) from
// chunks of 4096 data bytes followed by the link to the previously current
// chunk; a piece never straddles two chunks and is never freed by itself.  block_pool dies at the end of every
// basic block (graph nodes, stack elements, pending blocks); persistent_pool
// lives for the whole run (labels, block records, intermediate instructions,
// data records).
#pragma once

#include <cstddef>

constexpr std::size_t POOL_CHUNK_DATA_SIZE = 4096;
// The last word of the data area is never handed out: a piece must end at or
// below this fill offset.
constexpr std::size_t POOL_CHUNK_FILL_LIMIT = 4092;

struct pool_chunk {
	unsigned char data[POOL_CHUNK_DATA_SIZE];
	pool_chunk *previous;
};

struct memory_pool {
	pool_chunk *current;
	std::size_t fill_offset;
};

extern memory_pool block_pool;
extern memory_pool persistent_pool;

void init_pools();
void *pool_alloc(memory_pool *pool, std::size_t size);
void *block_alloc(std::size_t size);
void *persistent_alloc(std::size_t size);
void release_block_pool();
// Counts the releases of block_pool: a record that points into the pool
// (a cached node) is valid only while this has not changed.
extern unsigned block_pool_generation;
void free_pools();
int pool_chunk_count(const memory_pool *pool);

template <typename T> T *block_new()
{
	return static_cast<T *>(block_alloc(sizeof(T)));
}

template <typename T> T *persistent_new()
{
	return static_cast<T *>(persistent_alloc(sizeof(T)));
}
