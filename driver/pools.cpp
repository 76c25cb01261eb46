#include "driver/pools.h"

#include "driver/errors.h"

#include <cstdlib>

memory_pool block_pool;
memory_pool persistent_pool;

static pool_chunk *new_chunk(pool_chunk *previous)
{
	pool_chunk *chunk = static_cast<pool_chunk *>(std::malloc(sizeof(pool_chunk)));
	if (chunk == nullptr)
		fatal_error("Out of memory");
	chunk->previous = previous;
	return chunk;
}

void init_pools()
{
	block_pool.current = new_chunk(nullptr);
	block_pool.fill_offset = 0;
	persistent_pool.current = new_chunk(nullptr);
	persistent_pool.fill_offset = 0;
}

void *pool_alloc(memory_pool *pool, std::size_t size)
{
	std::size_t s = (size + 3) & ~std::size_t(3);
	// Callers keep their requests within one chunk; a larger request would
	// overrun the chunk, so it is served from the general heap and lives until
	// the process ends (such requests are rare: long bit vectors).
	if (s > POOL_CHUNK_FILL_LIMIT)
		return checked_malloc(s);
	// Records with pointers or 64-bit fields need 8-byte alignment; smaller
	// pieces keep the 4-byte rounding.
	std::size_t start = s >= 8 ? (pool->fill_offset + 7) & ~std::size_t(7) : pool->fill_offset;
	if (start + s <= POOL_CHUNK_FILL_LIMIT) {
		void *p = pool->current->data + start;
		pool->fill_offset = start + s;
		return p;
	}
	pool->current = new_chunk(pool->current);
	pool->fill_offset = s;
	return pool->current->data;
}

void *block_alloc(std::size_t size)
{
	return pool_alloc(&block_pool, size);
}

void *persistent_alloc(std::size_t size)
{
	return pool_alloc(&persistent_pool, size);
}

unsigned block_pool_generation;

void release_block_pool()
{
	block_pool_generation++;
	pool_chunk *chunk = block_pool.current;
	while (chunk->previous != nullptr) {
		pool_chunk *previous = chunk->previous;
		std::free(chunk);
		chunk = previous;
	}
	block_pool.current = chunk;
	block_pool.fill_offset = 0;
}

static void free_chain(memory_pool *pool)
{
	pool_chunk *chunk = pool->current;
	while (chunk != nullptr) {
		pool_chunk *previous = chunk->previous;
		std::free(chunk);
		chunk = previous;
	}
	pool->current = nullptr;
	pool->fill_offset = 0;
}

void free_pools()
{
	free_chain(&block_pool);
	free_chain(&persistent_pool);
}

int pool_chunk_count(const memory_pool *pool)
{
	int n = 0;
	for (pool_chunk *chunk = pool->current; chunk != nullptr; chunk = chunk->previous)
		++n;
	return n;
}
