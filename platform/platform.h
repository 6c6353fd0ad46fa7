/*
 * Platform base: memory managers and pools, executable code blocks, threads and events,
 * streams and file operations, strings and character conversion, the utility kit and the
 * component manager. Every other subsystem stands on this header.
 *
 * Conventions of this layer: allocations answer a pointer (NULL on failure); stream reads
 * and writes answer byte counts; flush, close and the file operations by path answer 1 on
 * success and 0 on failure; seeks answer 0 on success; the event operations answer 0, -1
 * when a mutex or condition call fails, or -2 for a NULL event; the utility kit and the
 * component manager answer result codes (0 success, 1 not found, 2 invalid argument,
 * 3 unsupported, 4 out of memory, 5 already there / end of enumeration, 9 buffer too small).
 */
#ifndef TAZENDO_PLATFORM_PLATFORM_H
#define TAZENDO_PLATFORM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "platform/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------
 * Memory
 * ---------------------------------------------------------------------------------- */

/* 0 selects the process heap; anything else is a pool made by MMemMgrCreate. */
typedef void* MMemMgr;

MMemMgr MMemMgrCreate(void* block, uint32_t size);
void MMemMgrDestroy(MMemMgr mgr);

void* MMemAlloc(MMemMgr mgr, uint32_t size);
/* Zeroed block (freed with MMemFree); from the heap the pages stay untouched until used. */
void* MMemCalloc(MMemMgr mgr, uint32_t size);
void MMemFree(MMemMgr mgr, void* p);
void* MMemRealloc(MMemMgr mgr, void* p, uint32_t size);

void* MMemAllocStatic(MMemMgr pool, uint32_t size);
void MMemFreeStatic(MMemMgr pool, void* p);
void* MMemReallocStatic(MMemMgr pool, void* p, uint32_t size);

void* MMemSet(void* dst, int32_t byte, uint32_t count);
void* MMemCpy(void* dst, const void* src, uint32_t count);
void* MMemMove(void* dst, const void* src, uint32_t count);
int32_t MMemCmp(const void* a, const void* b, uint32_t count);

/* Heap-only family; the manager argument is ignored. */
void* MHugeMemAlloc(MMemMgr mgr, uint32_t size);
void MHugeMemFree(MMemMgr mgr, void* p);
void* MHugeMemReAlloc(MMemMgr mgr, void* p, uint32_t size);
void* MHugeMemLock(MMemMgr mgr, void* p);
void MHugeMemUnlock(MMemMgr mgr, void* p);

/* ------------------------------------------------------------------------------------
 * Executable code blocks: allocate, lock, write the instructions, unlock, run, free.
 * A block is writable until MCodeUnlock and executable after it, never both at once.
 * ---------------------------------------------------------------------------------- */

typedef struct MCodeBlock {
    void* address; /* start of the mapping */
    uint32_t size; /* bytes mapped */
} MCodeBlock;

MCodeBlock* MCodeAlloc(uint32_t size);
void* MCodeLock(MCodeBlock* block, uint32_t length);
/* Unpins, flushes the caches, makes the block read+execute and synchronises it. Answers
 * msync's result (0), or -1 when the block cannot be made executable. */
int32_t MCodeUnlock(MCodeBlock* block, uint32_t length);
void MCodeFree(MCodeBlock* block);

/* ------------------------------------------------------------------------------------
 * Threads and events
 * ---------------------------------------------------------------------------------- */

typedef uintptr_t ewpoMThread; /* 0 means none */
typedef int32_t (*ewpoMThreadProc)(void* arg);

ewpoMThread ewpoMThreadCreate(ewpoMThreadProc fn, void* arg);
int32_t ewpoMThreadDestory(ewpoMThread thread); /* joins */
int32_t ewpoMThreadExit(ewpoMThread thread);    /* joins */

/* Auto-reset event: a successful wait consumes the signal. */
typedef struct ewpoMEvent ewpoMEvent;

#define EWPO_EVENT_INFINITE (-1)
#define EWPO_EVENT_TIMEOUT 1 /* ewpoMEventWait: the timeout expired unsignalled */

ewpoMEvent* ewpoMEventCreate(uintptr_t reserved1, uintptr_t reserved2);
int32_t ewpoMEventSignal(ewpoMEvent* event);
/* timeoutMs < 0 waits for ever; otherwise at most that many milliseconds. */
int32_t ewpoMEventWait(ewpoMEvent* event, int32_t timeoutMs);
int32_t ewpoMEventDestroy(uintptr_t reserved, ewpoMEvent* event);

/* ------------------------------------------------------------------------------------
 * Strings. Wide strings are zero-terminated arrays of 16-bit units.
 * ---------------------------------------------------------------------------------- */

typedef uint16_t MWChar;

int32_t MSSprintf(char* buffer, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
uint32_t MSCsLen(const char* s);
char* MSCsCpy(char* dst, const char* src);
char* MSCsNCpy(char* dst, const char* src, uint32_t n);
char* MSCsCat(char* dst, const char* src);
int32_t MSCsCmp(const char* a, const char* b);
int32_t MSCsNCmp(const char* a, const char* b, uint32_t n);
int32_t MSCsICmp(const char* a, const char* b);
int32_t MSCsNICmp(const char* a, const char* b, uint32_t n);
char* MSCsChr(const char* s, int32_t c);
char* MSCsRChr(const char* s, int32_t c);
char* MSCsStr(const char* haystack, const char* needle);
unsigned long MSCsToUL(const char* s, char** end, int32_t base);
int32_t MStoi(const char* s);
long MStol(const char* s);
int64_t MStoi64(const char* s);

uint32_t MWCsLen(const MWChar* s);
MWChar* MWCsCpy(MWChar* dst, const MWChar* src);
MWChar* MWCsCat(MWChar* dst, const MWChar* src);
MWChar* MWCsStr(const MWChar* haystack, const MWChar* needle);

/* In place, ASCII letters only; 0, or 2 for NULL. */
int32_t MSCsMakeLower(char* s);
int32_t MSCsMakeUpper(char* s);
int32_t MWCsMakeLower(MWChar* s);
int32_t MWCsMakeUpper(MWChar* s);

uint32_t MCharToWChar(const char* src, MWChar* dst, uint32_t n);
uint32_t MWCharToChar(const MWChar* src, char* dst, uint32_t n);
int32_t MUTF8ToUnicode(const char* src, MWChar* dst, int32_t capacity);
uint32_t MUnicodeToUTF8(const MWChar* src, char* dst, uint32_t capacity);
int32_t MMultiByteToWideChar(uint32_t codePage, const char* src, int32_t srcBytes, MWChar* dst,
                             int32_t capacity);
int32_t MWideCharToMultiByte(uint32_t codePage, const MWChar* src, int32_t srcUnits, char* dst,
                             int32_t capacity);

/* ------------------------------------------------------------------------------------
 * Streams. Seek origins: 0 start, 1 end, 2 current position.
 * ---------------------------------------------------------------------------------- */

typedef struct MStream MStream;
typedef struct MStream64 MStream64;

#define MSTREAM_SEEK_BEGIN 0
#define MSTREAM_SEEK_END 1
#define MSTREAM_SEEK_CUR 2

/* Open modes: 1 "rb", 2 "wb", 3 "ab", 4 "rb+", 5 "wb+", 6 "ab+"; anything else "rb". */
MStream* MStreamOpenFromFileS(const char* path, uint16_t mode);
MStream* MStreamFileCreateS(const char* path);
/* With a buffer: a fixed stream over it. With NULL: a growable stream that owns chunks. */
MStream* MStreamOpenFromMemoryBlock(void* buffer, int32_t size);
int32_t MStreamClose(MStream* stream);

uint32_t MStreamRead(MStream* stream, void* buffer, uint32_t count);
uint32_t MStreamWrite(MStream* stream, const void* buffer, uint32_t count);
int32_t MStreamSeek(MStream* stream, uint16_t origin, int32_t offset);
int32_t MStreamTell(MStream* stream);
int32_t MStreamGetSize(MStream* stream);
int32_t MStreamFlush(MStream* stream);
int32_t MStreamSetSize(MStream* stream, int32_t size);

int32_t MStreamFileExistsS(const char* path);
int32_t MStreamFileDeleteS(const char* path);
int32_t MStreamFileMoveS(const char* dst, const char* src);
int32_t MStreamFileRenameS(const char* oldPath, const char* newPath);
int32_t MStreamFileCopyS(const char* dst, const char* src);
uint32_t MStreamFileGetSizeS(const char* path);
uint32_t MStreamCopy(MStream* src, MStream* dst, uint32_t count);

/* Wide paths are UTF-16, converted to UTF-8; a path that does not convert or does not
 * fit is refused (NULL, 0 or -1). */
MStream* MStreamOpenFromFileW(const MWChar* path, uint16_t mode);
MStream* MStreamFileCreateW(const MWChar* path);
int32_t MStreamFileExistsW(const MWChar* path);
MStream64* MStreamOpenFromFile64W(const MWChar* path, uint16_t mode);
int64_t MStreamFileGetSize64W(const MWChar* path);

/* Descriptor streams with 64-bit positions. */
MStream64* MStreamOpenFromFile64S(const char* path, uint16_t mode);
int32_t MStreamRead64(MStream64* stream, void* buffer, uint32_t count);
int32_t MStreamWrite64(MStream64* stream, const void* buffer, uint32_t count);
int32_t MStreamSeek64(MStream64* stream, uint16_t origin, int64_t offset);
int64_t MStreamTell64(MStream64* stream);
int64_t MStreamGetSize64(MStream64* stream);
/* Closes a descriptor stream, or a memory MStream. */
int32_t MStreamClose64(void* stream);
int64_t MStreamFileGetSize64S(const char* path);

/* ------------------------------------------------------------------------------------
 * Utility kit
 * ---------------------------------------------------------------------------------- */

typedef struct YUX_DArray {
    void* data;          /* capacity x elementSize bytes; NULL until the first growth */
    int32_t capacity;    /* a multiple of 8 */
    int32_t upperBound;  /* index of the last element; -1 when empty */
    uint32_t elementSize;/* non-zero multiple of 4 */
    MMemMgr memMgr;      /* manager of the record and of its block */
} YUX_DArray;

int32_t YUX_DArrayCreate(uint32_t elementSize, MMemMgr mgr, YUX_DArray** array);
int32_t YUX_DArrayDestroy(YUX_DArray* array);
int32_t YUX_DArrayRemoveAll(YUX_DArray* array);
int32_t YUX_DArrayIsValidIndex(YUX_DArray* array, int32_t index, int32_t* valid);
int32_t YUX_DArrayGetBuffer(YUX_DArray* array, void** data);
int32_t YUX_DArrayGetUpperBound(YUX_DArray* array, int32_t* upper);
int32_t YUX_DArrayGetCount(YUX_DArray* array, int32_t* count);
int32_t YUX_DArrayGetAt(YUX_DArray* array, int32_t index, void** element);
int32_t YUX_DArraySetAt(YUX_DArray* array, int32_t index, const void* source);
int32_t YUX_DArrayFind(YUX_DArray* array, const void* probe, int32_t* index);
int32_t YUX_DArraySwapElement(YUX_DArray* array, int32_t i, int32_t j, int32_t* changed);
int32_t YUX_DArrayMoveElement(YUX_DArray* array, int32_t from, int32_t to, int32_t* changed);
int32_t YUX_DArrayRemoveAt(YUX_DArray* array, int32_t index, int32_t count);
int32_t YUX_DArraySetSize(YUX_DArray* array, int32_t capacity);
int32_t YUX_DArrayFreeExtra(YUX_DArray* array);
int32_t YUX_DArrayGrow(YUX_DArray* array, int32_t n);
int32_t YUX_DArrayAdd(YUX_DArray* array, const void* source, int32_t* index);
int32_t YUX_DArrayInsertAt(YUX_DArray* array, int32_t index, const void* source);

typedef struct YUX_Point {
    int32_t x;
    int32_t y;
} YUX_Point;

typedef struct YUX_Size {
    int32_t width;
    int32_t height;
} YUX_Size;

/* Rectangles here have exclusive right and bottom edges. */
void YUX_PointSet(YUX_Point* point, int32_t x, int32_t y);
void YUX_PointOffset(YUX_Point* point, int32_t dx, int32_t dy);
int32_t YUX_PointIsEqual(const YUX_Point* point, int32_t x, int32_t y);
void YUX_SetRect(__tag_rect* rect, int32_t left, int32_t top, int32_t right, int32_t bottom);
void YUX_SetRectEmpty(__tag_rect* rect);
void YUX_OffsetRect(__tag_rect* rect, int32_t dx, int32_t dy);
void YUX_InflateRect(__tag_rect* rect, int32_t dl, int32_t dt, int32_t dr, int32_t db);
void YUX_NormalizeRect(__tag_rect* rect);
int32_t YUX_PtInRect(const __tag_rect* rect, int32_t x, int32_t y);
int32_t YUX_IsRectEmpty(const __tag_rect* rect);
int32_t YUX_IsRectNull(const __tag_rect* rect);
int32_t YUX_GetRectWidth(const __tag_rect* rect);
int32_t YUX_GetRectHeight(const __tag_rect* rect);
YUX_Size YUX_GetRectSize(const __tag_rect* rect);
YUX_Point YUX_RectTopLeft(const __tag_rect* rect);
YUX_Point YUX_RectBottomRight(const __tag_rect* rect);
YUX_Point YUX_RectCenterPoint(const __tag_rect* rect);
int32_t YUX_IntersectRect(__tag_rect* out, const __tag_rect* a, const __tag_rect* b);
int32_t YUX_UnionRect(__tag_rect* out, const __tag_rect* a, const __tag_rect* b);
/* 1 when both are given and equal in all four fields. */
int32_t YUX_EqualRect(const __tag_rect* a, const __tag_rect* b);

int32_t YUX_GetColorDepth(uint32_t oldColorId);
int32_t YUX_GetPixelBytes(uint32_t oldColorId);
int32_t YUX_GetFitinSize(const __tag_rect* frame, __tag_rect* rect, int32_t* scale);
const char* YUX_GetFileExt(const char* path);
int32_t YUX_SplitFullPath(MMemMgr mgr, const char* path, char* dir, char* name, char* ext);
uint32_t YUX_U2Str(uint32_t value, char* buffer, uint32_t length);
int32_t YUX_FormatVersionInfo(uint32_t major, uint32_t minor, uint32_t build, const char* date,
                              char* buffer, int32_t length);
int32_t YUXUTILS_GetVersionInfo(uint32_t* major, uint32_t* minor, uint32_t* build, char* buffer,
                                int32_t length);

/* ------------------------------------------------------------------------------------
 * Component manager
 * ---------------------------------------------------------------------------------- */

typedef struct ZOLN_CMgr ZOLN_CMgr;
typedef struct ZOLN_EnumCursor ZOLN_EnumCursor;
/* Writes the new component's handle; answers a result code. */
typedef int32_t (*ZOLN_CreateFn)(ZOLN_CMgr* mgr, void** component);

/* Component ids in use. */
#define ZOLN_ID_PLUGIN_MGR 0x81000010u
#define ZOLN_ID_JPEG_DECODER 0x81001202u
#define ZOLN_ID_JPEG_ENCODER 0x81002202u
#define ZOLN_ID_MBITMAP_DECODER 0x81001008u

/* Global-data ids in use (each stored per thread). */
#define ZOLN_GD_CODEC_MEMMGR 0x80000001u     /* MMemMgr of codec objects */
#define ZOLN_GD_PLUGIN_REG_PATH 0x80000003u  /* text: plug-in registration path */
#define ZOLN_GD_FAST_MEMORY 0x92000001u
#define ZOLN_GD_PP_CACHE 0x92000002u         /* post-processor engine cache */
#define ZOLN_GD_PP_CACHE_CLEANUP 0x92000003u /* address of its clean-up function */
#define ZOLN_GD_JPEG_INDEX_INTERVAL 0x92000005u
#define ZOLN_GD_JPEG_READ_BUFFER 0x92000006u
#define ZOLN_GD_JPEG_DECODE_SETTING 0x92000007u
#define ZOLN_GD_COLOR_STANDARD 0x92000010u
#define ZOLN_GD_COLOR_STANDARD_ON 0x92000011u

/* The clean-up function stored under ZOLN_GD_PP_CACHE_CLEANUP; it receives the address of
 * the same thread's ZOLN_GD_PP_CACHE data. */
typedef void (*ZOLN_CleanupFn)(void* cacheData);

int32_t ZOLN_Create(MMemMgr mgr, ZOLN_CMgr** manager);
int32_t ZOLN_Destroy(ZOLN_CMgr* manager);
int32_t ZOLN_RegisterEx(ZOLN_CMgr* manager, uint32_t id, uint32_t componentClass,
                        uint32_t attribute1, uint32_t attribute2, ZOLN_CreateFn create);
int32_t ZOLN_CMgrUnregister(ZOLN_CMgr* manager, uint32_t id);
int32_t ZOLN_CreateComponent(ZOLN_CMgr* manager, uint32_t id, void** component);
int32_t ZOLN_GetComponentInfo(ZOLN_CMgr* manager, uint32_t id, uint32_t info[4]);
int32_t ZOLN_EnumComponentStart(ZOLN_CMgr* manager, ZOLN_EnumCursor** cursor);
int32_t ZOLN_EnumComponentNext(ZOLN_CMgr* manager, ZOLN_EnumCursor* cursor, uint32_t info[4]);
int32_t ZOLN_EnumComponentEnd(ZOLN_CMgr* manager, ZOLN_EnumCursor* cursor);
int32_t ZOLN_SetGlobalData(ZOLN_CMgr* manager, uint32_t id, const void* data, uint32_t size);
int32_t ZOLN_GetGlobalData(ZOLN_CMgr* manager, uint32_t id, void* buffer, uint32_t size);
int32_t ZOLN_GetGlobalDataPtr(ZOLN_CMgr* manager, uint32_t id, void** pointer, uint32_t size);
int32_t ZOLN_RemoveGlobalData(ZOLN_CMgr* manager, uint32_t id);
int32_t ZOLN_SetDynComponentRegPath(ZOLN_CMgr* manager, const char* path);
int32_t ZOLN_GetVersionInfo(uint32_t* major, uint32_t* minor, uint32_t* build, char* buffer,
                            int32_t length);

/* The plug-in manager hook. Its object's first word points at this table; the manager
 * uses positions 0, 1 and 4 to 8. */
typedef struct ZOLN_PlugInMgrOps {
    int32_t (*open)(void* plugInMgr, const char* regPath);
    void (*release)(void* plugInMgr);
    void* unused2;
    void* unused3;
    void (*enumStart)(void* plugInMgr, uintptr_t* cursor);
    int32_t (*enumNext)(void* plugInMgr, uintptr_t cursor, uint32_t info[4]);
    void (*enumEnd)(void* plugInMgr, uintptr_t cursor);
    int32_t (*componentInfo)(void* plugInMgr, uint32_t id, uint32_t info[4]);
    int32_t (*makeAvailable)(void* plugInMgr, uint32_t id);
} ZOLN_PlugInMgrOps;

/* Registered by every manager under ZOLN_ID_PLUGIN_MGR: no plug-in manager exists. */
int32_t MPlugInMgr_Create(ZOLN_CMgr* manager, void** component);

#ifdef __cplusplus
}
#endif

#endif
