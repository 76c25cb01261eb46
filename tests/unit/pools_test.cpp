// The pools' chunk rules: the last word of a chunk is never handed out, a
// request is rounded to 4 bytes, a piece of 8 bytes or more starts on an
// 8-byte boundary, and releasing keeps exactly one chunk.
#include "driver/pools.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(pools, chunk_rules)
{
	init_pools();
	unsigned char *a = static_cast<unsigned char *>(block_alloc(1));
	unsigned char *b = static_cast<unsigned char *>(block_alloc(1));
	EXPECT_EQ(b - a, 4) << "a 1-byte request uses 4 bytes";
	EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 4, 0u);

	unsigned char *c = static_cast<unsigned char *>(block_alloc(8));
	EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c) % 8, 0u) << "a pointer-sized piece is aligned";
	EXPECT_EQ(c - a, 8);
	unsigned char *d = static_cast<unsigned char *>(block_alloc(4));
	EXPECT_EQ(d - c, 8) << "a small piece packs after it";

	release_block_pool();
	EXPECT_EQ(pool_chunk_count(&block_pool), 1);
	block_alloc(4092);
	EXPECT_EQ(pool_chunk_count(&block_pool), 1) << "4092 bytes fit an empty chunk";
	block_alloc(4);
	EXPECT_EQ(pool_chunk_count(&block_pool), 2) << "the last 4 bytes of a chunk are never used";

	release_block_pool();
	block_alloc(4000);
	block_alloc(100);
	block_alloc(4000);
	EXPECT_EQ(pool_chunk_count(&block_pool), 3);
	release_block_pool();
	EXPECT_EQ(pool_chunk_count(&block_pool), 1);
	EXPECT_EQ(block_pool.fill_offset, 0u);
	free_pools();
}
