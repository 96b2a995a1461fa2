// The GPU layer: Direct3D 12 under the toolkit, on an adapter picked from
// what DXGI lists, with a flip-model swap chain on the window.
#pragma once

#include "platform/win32/win32.h"

#include <d3d12.h>
#include <dxgi1_4.h>
#include <wrl/client.h>

#include <imgui.h>

#include <span>
#include <vector>

#include "base/result.h"
#include "platform/native_window.h"

namespace corvane::platform {

using Microsoft::WRL::ComPtr;

inline constexpr UINT D3D12_FRAMES = 2;
inline constexpr UINT D3D12_DESCRIPTORS = 16;  // the font atlas and a few textures

struct D3d12Renderer {
    HWND window = nullptr;
    GpuAdapter adapter;
    ComPtr<IDXGIFactory4> factory;
    ComPtr<ID3D12Device> device;
    ComPtr<ID3D12CommandQueue> queue;
    ComPtr<IDXGISwapChain3> swap_chain;
    ComPtr<ID3D12DescriptorHeap> rtv_heap;
    ComPtr<ID3D12DescriptorHeap> srv_heap;  // slot 0: the font atlas
    ComPtr<ID3D12Resource> back_buffers[D3D12_FRAMES];
    ComPtr<ID3D12CommandAllocator> allocators[D3D12_FRAMES];
    ComPtr<ID3D12GraphicsCommandList> commands;
    ComPtr<ID3D12Fence> fence;
    UniqueHandle fence_event{nullptr};
    UINT64 frame_fence[D3D12_FRAMES] = {};
    UINT64 last_fence = 0;
    UINT width = 0, height = 0;
    ComPtr<ID3D12Resource> textures[D3D12_DESCRIPTORS];  // by descriptor slot
    bool toolkit_backend = false;
};

// Creates the device on the adapter `select` picks (the first one listed
// when it is null), the swap chain and the toolkit's backend. On failure
// everything made so far is released by stop_d3d12.
Status start_d3d12(D3d12Renderer& renderer, HWND window, UINT width, UINT height, AdapterSelector select);

// Renders the toolkit's draw data over `clear` and presents it; a failure
// means the device or the swap chain is lost.
Status render_d3d12(D3d12Renderer& renderer, ImDrawData* draw_data, ClearColour clear);

// Renders the toolkit's draw data over `clear` without presenting it and
// reads the frame back: whether anything but `clear` reached it. A device
// can be created and present frames and still draw nothing of the toolkit's.
Result<bool> probe_d3d12(D3d12Renderer& renderer, ImDrawData* draw_data, ClearColour clear);

// Uploads the toolkit's font atlas again after it was rebuilt; a failure
// means the toolkit's pipeline could not be made again.
Status reload_d3d12_fonts(D3d12Renderer& renderer);

ImTextureID upload_d3d12_texture(void* renderer, std::span<const Bitmap> levels);
void release_d3d12_texture(void* renderer, ImTextureID texture);

void stop_d3d12(D3d12Renderer& renderer);

}  // namespace corvane::platform
