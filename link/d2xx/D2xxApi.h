#pragma once
// FTDI's D2XX call set as the driver library exports it, declared here from the published function
// names and values (FTDI's own headers are not ours to copy). The library is bound at run time, so
// these are function pointer types, not prototypes.
#include <cstddef>
#include <cstdint>

// The library's calling convention: WINAPI (stdcall) on Windows, the platform's default elsewhere.
#if defined(_WIN32)
#define NQV_D2XX_CALL __stdcall
#else
#define NQV_D2XX_CALL
#endif

namespace nqv::d2xx {

using FT_HANDLE = void*;
using FT_STATUS = std::uint32_t; // 0 = FT_OK; the other values are those of link/FtStatus.h
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using UCHAR = unsigned char;

inline constexpr DWORD FT_LIST_NUMBER_ONLY = 0x80000000;
inline constexpr DWORD FT_LIST_BY_INDEX = 0x40000000;
inline constexpr DWORD FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr DWORD FT_OPEN_BY_DESCRIPTION = 2;
// FT_OpenEx by location takes the location id itself as its first argument, not a pointer to it.
inline constexpr DWORD FT_OPEN_BY_LOCATION = 4;
// The flags of an entry of the device-information list.
inline constexpr DWORD FT_FLAGS_OPENED = 1; // open, by this program or another
inline constexpr DWORD FT_FLAGS_HISPEED = 2;
inline constexpr ULONG FT_PURGE_RX = 1;
inline constexpr ULONG FT_PURGE_TX = 2;
// FT_ListDevices by index writes the serial number into a buffer of this size, NUL included.
inline constexpr std::size_t kSerialBufferSize = 16;
// FT_OpenEx by serial number looks at no more than this many characters.
inline constexpr std::size_t kOpenSerialChars = 49;
// FT_GetDeviceInfoDetail writes the serial number and the description into buffers of these sizes,
// NUL included.
inline constexpr std::size_t kInfoSerialBufferSize = 16;
inline constexpr std::size_t kInfoDescriptionBufferSize = 64;
// FT_SetEventNotification: signal when bytes come.
inline constexpr DWORD FT_EVENT_RXCHAR = 1;

extern "C" {
using FT_ListDevices_t = FT_STATUS(NQV_D2XX_CALL*)(void* arg1, void* arg2, DWORD flags);
using FT_OpenEx_t = FT_STATUS(NQV_D2XX_CALL*)(void* arg, DWORD flags, FT_HANDLE* handle);
using FT_Close_t = FT_STATUS(NQV_D2XX_CALL*)(FT_HANDLE handle);
using FT_ResetDevice_t = FT_STATUS(NQV_D2XX_CALL*)(FT_HANDLE handle);
using FT_Purge_t = FT_STATUS(NQV_D2XX_CALL*)(FT_HANDLE handle, ULONG mask);
using FT_SetDataCharacteristics_t = FT_STATUS(NQV_D2XX_CALL*)(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                                              UCHAR parity);
using FT_SetBaudRate_t = FT_STATUS(NQV_D2XX_CALL*)(FT_HANDLE handle, ULONG baud);
using FT_SetTimeouts_t = FT_STATUS(NQV_D2XX_CALL*)(FT_HANDLE handle, ULONG readMs, ULONG writeMs);
using FT_SetLatencyTimer_t = FT_STATUS(NQV_D2XX_CALL*)(FT_HANDLE handle, UCHAR ms);
using FT_GetLatencyTimer_t = FT_STATUS(NQV_D2XX_CALL*)(FT_HANDLE handle, UCHAR* ms);
using FT_GetQueueStatus_t = FT_STATUS(NQV_D2XX_CALL*)(FT_HANDLE handle, DWORD* rxBytes);
using FT_Write_t = FT_STATUS(NQV_D2XX_CALL*)(FT_HANDLE handle, void* data, DWORD n, DWORD* written);
using FT_Read_t = FT_STATUS(NQV_D2XX_CALL*)(FT_HANDLE handle, void* data, DWORD n, DWORD* got);
// Builds the library's device-information list (one per process) and gives its length.
using FT_CreateDeviceInfoList_t = FT_STATUS(NQV_D2XX_CALL*)(DWORD* count);
// One entry of the list as the last FT_CreateDeviceInfoList built it.
using FT_GetDeviceInfoDetail_t = FT_STATUS(NQV_D2XX_CALL*)(DWORD index, DWORD* flags, DWORD* type, DWORD* id,
                                                           DWORD* locationId, void* serialNumber, void* description,
                                                           FT_HANDLE* handle);
// `param`: a Win32 event handle on Windows; elsewhere a pointer to the library's EVENT_HANDLE (a
// condition variable and its mutex, link/d2xx/RxEventPosix.cpp).
using FT_SetEventNotification_t = FT_STATUS(NQV_D2XX_CALL*)(FT_HANDLE handle, DWORD mask, void* param);
}

// The functions the backend uses, each found by its name in the library.
struct Functions {
    FT_ListDevices_t ListDevices = nullptr;
    FT_OpenEx_t OpenEx = nullptr;
    FT_Close_t Close = nullptr;
    FT_ResetDevice_t ResetDevice = nullptr;
    FT_Purge_t Purge = nullptr;
    FT_SetDataCharacteristics_t SetDataCharacteristics = nullptr;
    FT_SetBaudRate_t SetBaudRate = nullptr;
    FT_SetTimeouts_t SetTimeouts = nullptr;
    FT_SetLatencyTimer_t SetLatencyTimer = nullptr;
    FT_GetQueueStatus_t GetQueueStatus = nullptr;
    FT_Write_t Write = nullptr;
    FT_Read_t Read = nullptr;
    FT_CreateDeviceInfoList_t CreateDeviceInfoList = nullptr;
    FT_GetDeviceInfoDetail_t GetDeviceInfoDetail = nullptr;
    // Optional: without it, waits for bytes poll the queue.
    FT_SetEventNotification_t SetEventNotification = nullptr;
    // Optional: without it, the latency timer cannot be given back as it was found.
    FT_GetLatencyTimer_t GetLatencyTimer = nullptr;
};

} // namespace nqv::d2xx
