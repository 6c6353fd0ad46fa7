// Process-wide table of the instance handles that Java holds. A Java int cannot carry an
// address on a 64-bit host, so Java gets a number from this table instead. Numbers start
// at 0x10000, above every result code that native_Init can answer, and a number is not
// given out again while the table has others left, so a stale handle finds nothing.
#ifndef TAZENDO_ENGINE_INSTANCE_HANDLE_TABLE_H
#define TAZENDO_ENGINE_INSTANCE_HANDLE_TABLE_H

#include <stdint.h>

constexpr int32_t kFirstInstanceHandle = 0x10000;

// A new handle for object (not null); 0 when no memory is left for the entry.
int32_t InstanceHandleAdd(void* object);
// The object of a live handle, or null.
void* InstanceHandleFind(int32_t handle);
// Takes the handle out of the table and answers its object (null for an unknown handle,
// so only one of two releases finds it).
void* InstanceHandleRemove(int32_t handle);

#endif
