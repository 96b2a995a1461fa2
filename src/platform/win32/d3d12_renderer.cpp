/*
 * Draws the ImGui toolkit's draw data into a window through Direct3D 12. Starting picks an adapter
 * and builds the device, queue, swap chain and descriptor heaps; after that each frame is fitted
 * to the window's size, recorded, submitted, presented and marked with a fence value. The probe
 * takes the same path but reads the frame back instead of presenting it, to tell whether anything
 * was drawn over the clear colour. One rising fence counter serves both the per-frame marks and
 * the full waits that come before resources in use are replaced or released. Uploaded textures
 * share one descriptor heap with the font atlas, and a texture's ID is its descriptor's GPU
 * address there.
 */
#include "platform/win32/d3d12_renderer.h"

#include <imgui_impl_dx12.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fault.h"
#include "platform/system.h"
#include "platform/win32/system_libraries.h"

namespace corvane::platform {
namespace {

// Shared by the swap chain, the toolkit's pipeline and the uploaded textures, which must agree.
// The pixel loops count on its four bytes per pixel in the order r, g, b, a.
constexpr DXGI_FORMAT FORMAT = DXGI_FORMAT_R8G8B8A8_UNORM;

Failure d3d12_failure(std::string_view what, HRESULT result)
{
    return Failure{describe_hresult(what, result)};
}

GpuAdapter describe_adapter(IDXGIAdapter1* adapter)
{
    DXGI_ADAPTER_DESC1 desc{};
    adapter->GetDesc1(&desc);
    GpuAdapter info;
    info.backend = "D3D12";
    info.name = narrow(desc.Description);
    // Hardware adapters are told apart once a device exists (see start_d3d12).
    info.device_type = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) ? GpuDeviceType::Cpu : GpuDeviceType::Other;
    LARGE_INTEGER version{};
    if (SUCCEEDED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &version))) {
        char driver[64];
        std::snprintf(driver, sizeof driver, "%u.%u.%u.%u", unsigned(HIWORD(version.HighPart)),
                      unsigned(LOWORD(version.HighPart)), unsigned(HIWORD(version.LowPart)),
                      unsigned(LOWORD(version.LowPart)));
        info.driver = driver;
    }
    return info;
}

// Blocks until the GPU has finished everything submitted so far. Returns at
// once on a lost device, whose fence reports everything complete.
void wait_for_gpu(D3d12Renderer& r)
{
    // A start that failed early leaves no fence or queue, and then nothing was submitted that
    // could be waited for; stop_d3d12 relies on this.
    if (!r.fence || !r.queue)
        return;
    // Takes the next value of the counter that render_d3d12 also draws from, so the values
    // signalled on the queue keep rising and reaching this one means that all earlier work is
    // done.
    const UINT64 value = ++r.last_fence;
    if (FAILED(r.queue->Signal(r.fence.Get(), value)))
        return;
    // The event is asked for only while the value is still outstanding. It resets itself when a
    // wait ends, so it can be used again by the next wait, here or in submit_frame.
    if (r.fence->GetCompletedValue() < value && SUCCEEDED(r.fence->SetEventOnCompletion(value, r.fence_event.get())))
        WaitForSingleObject(r.fence_event.get(), INFINITE);
}

// Where the CPU writes the descriptor of a slot. The distance between slots depends on the device:
// with an increment of 32 bytes, slot 3 lies 96 bytes after the heap's start.
D3D12_CPU_DESCRIPTOR_HANDLE srv_cpu(const D3d12Renderer& r, UINT slot)
{
    D3D12_CPU_DESCRIPTOR_HANDLE handle = r.srv_heap->GetCPUDescriptorHandleForHeapStart();
    handle.ptr += SIZE_T(slot) * r.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    return handle;
}

// The same slot as srv_cpu gives, but as the address shaders use; this value doubles as the
// texture's ID for the toolkit.
D3D12_GPU_DESCRIPTOR_HANDLE srv_gpu(const D3d12Renderer& r, UINT slot)
{
    D3D12_GPU_DESCRIPTOR_HANDLE handle = r.srv_heap->GetGPUDescriptorHandleForHeapStart();
    handle.ptr += UINT64(slot) * r.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    return handle;
}

D3D12_CPU_DESCRIPTOR_HANDLE rtv(const D3d12Renderer& r, UINT index)
{
    D3D12_CPU_DESCRIPTOR_HANDLE handle = r.rtv_heap->GetCPUDescriptorHandleForHeapStart();
    handle.ptr += SIZE_T(index) * r.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    return handle;
}

// Needs the swap chain and the render target heap. View i always describes back buffer i, so the
// current back buffer's index also finds its view. Runs at start and again after every resize,
// overwriting the old views in place.
HRESULT create_render_targets(D3d12Renderer& r)
{
    for (UINT i = 0; i < D3D12_FRAMES; ++i) {
        const HRESULT result = r.swap_chain->GetBuffer(i, IID_PPV_ARGS(&r.back_buffers[i]));
        if (FAILED(result))
            return result;
        r.device->CreateRenderTargetView(r.back_buffers[i].Get(), nullptr, rtv(r, i));
    }
    return S_OK;
}

// The caller must name the state the resource is really in, since the barrier is not checked
// against anything here. It borrows the resource without holding a reference.
D3D12_RESOURCE_BARRIER transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES from, D3D12_RESOURCE_STATES to)
{
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = from;
    barrier.Transition.StateAfter = to;
    return barrier;
}

Status resize_swap_chain(D3d12Renderer& r, UINT width, UINT height)
{
    // ResizeBuffers fails while any reference to a back buffer is left, and the GPU may still be
    // drawing into one. So the order is fixed: wait, let go of the buffers, resize, then fetch the
    // new buffers and their views.
    wait_for_gpu(r);
    for (ComPtr<ID3D12Resource>& buffer : r.back_buffers)
        buffer.Reset();
    // A count of 0 and an unknown format keep the number of buffers and the format chosen at
    // start.
    HRESULT result = r.swap_chain->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, 0);
    if (SUCCEEDED(result))
        result = create_render_targets(r);
    if (FAILED(result))
        return d3d12_failure("the swap chain could not follow the window's size", result);
    r.width = width;
    r.height = height;
    // The wait above finished all earlier frames, so no new buffer has one to wait for; the fence
    // never reports less than 0, so submit_frame passes straight on.
    for (UINT64& value : r.frame_fence)
        value = 0;
    return {};
}

// A plain buffer of `size` bytes, for copies between the GPU and the CPU.
D3D12_RESOURCE_DESC buffer_description(UINT64 size)
{
    D3D12_RESOURCE_DESC buffer{};
    buffer.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    buffer.Width = size;
    buffer.Height = 1;
    buffer.DepthOrArraySize = 1;
    buffer.MipLevels = 1;
    buffer.SampleDesc.Count = 1;
    // Direct3D demands this layout for buffers, along with a height, depth and mip count of 1 and
    // the unknown format that the zeroed description already has.
    buffer.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    return buffer;
}

// A copy of a back buffer that the CPU can read.
struct Readback {
    ComPtr<ID3D12Resource> buffer;
    // Where the rows lie in the buffer. Each row is padded to a multiple of 256 bytes: 100 pixels
    // take 400 bytes, but the next row starts after 512.
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT layout{};
};

// Sized from the back buffer itself, so it has to run after the swap chain was fitted, and `back`
// must be the buffer that submit_frame draws next.
Status create_readback(D3d12Renderer& r, UINT back, Readback& readback)
{
    const D3D12_RESOURCE_DESC target = r.back_buffers[back]->GetDesc();
    UINT64 total = 0;
    r.device->GetCopyableFootprints(&target, 0, 1, 0, &readback.layout, nullptr, nullptr, &total);
    const D3D12_RESOURCE_DESC buffer = buffer_description(total);
    D3D12_HEAP_PROPERTIES heap{};
    // Resources in a readback heap must be created as a copy destination and stay in that state,
    // which is why submit_frame records no barrier for this buffer.
    heap.Type = D3D12_HEAP_TYPE_READBACK;
    const HRESULT result = r.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &buffer,
                                                             D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                                             IID_PPV_ARGS(&readback.buffer));
    if (FAILED(result))
        return d3d12_failure("the probe frame could not be read back", result);
    return {};
}

// Rounds to the nearest byte as the GPU does when it writes the colour: 0.5 gives 127.5 + 0.5 =
// 128, 1.0 gives 255, and values outside 0 to 1 are clamped first.
uint8_t unorm_byte(float value)
{
    return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Whether any pixel of the copied frame differs from `clear` by more than
// rounding. Reads the buffer once the GPU has finished the frame.
Result<bool> frame_differs_from(D3d12Renderer& r, const Readback& readback, ClearColour clear)
{
    wait_for_gpu(r);
    void* mapped = nullptr;
    const HRESULT result = readback.buffer->Map(0, nullptr, &mapped);
    if (FAILED(result))
        return d3d12_failure("the probe frame could not be read back", result);
    const D3D12_SUBRESOURCE_FOOTPRINT& footprint = readback.layout.Footprint;
    const uint8_t expected[4] = {unorm_byte(clear.r), unorm_byte(clear.g), unorm_byte(clear.b), unorm_byte(clear.a)};
    bool differs = false;
    for (UINT row = 0; row < footprint.Height && !differs; ++row) {
        // Rows are found through RowPitch and not by width times 4, because of the padding at the
        // end of each row.
        const uint8_t* pixel =
            static_cast<const uint8_t*>(mapped) + readback.layout.Offset + UINT64(row) * footprint.RowPitch;
        for (UINT column = 0; column < footprint.Width && !differs; ++column, pixel += 4) {
            // A difference of 1 still counts as the clear colour: where 128 is expected, 127 and
            // 129 match and 126 does not. The first pixel that differs ends both loops.
            for (int channel = 0; channel < 4; ++channel)
                differs = differs || std::abs(int(pixel[channel]) - int(expected[channel])) > 1;
        }
    }
    // The empty range tells the driver that the CPU changed nothing, so nothing needs to be
    // carried back to the GPU.
    const D3D12_RANGE nothing_written{0, 0};
    readback.buffer->Unmap(0, &nothing_written);
    return differs;
}

// The swap chain at the frame's size in pixels; false when the frame has
// none (the window is minimised).
Result<bool> fit_swap_chain(D3d12Renderer& r, const ImDrawData* draw_data)
{
    // The display size is in the toolkit's units and the scale turns it into pixels, with
    // fractions cut off: 800 units at a scale of 1.5 make 1200 pixels.
    const UINT width = UINT(draw_data->DisplaySize.x * draw_data->FramebufferScale.x);
    const UINT height = UINT(draw_data->DisplaySize.y * draw_data->FramebufferScale.y);
    if (width == 0 || height == 0)
        return false;
    if (width != r.width || height != r.height) {
        if (Status resized = resize_swap_chain(r, width, height); !resized.ok())
            return resized.failure();
    }
    return true;
}

// Records the toolkit's draw data over `clear` into the current back buffer
// and submits it, leaving the buffer ready to present; with `readback`, the
// frame is also copied into it.
Status submit_frame(D3d12Renderer& r, ImDrawData* draw_data, ClearColour clear, const Readback* readback)
{
    const UINT back = r.swap_chain->GetCurrentBackBufferIndex();
    HRESULT result = S_OK;
    // The allocator of this back buffer holds the commands of the last frame drawn into it, and
    // must not be reset while the GPU still runs them. With frame_fence at 7 and the fence at 6,
    // this waits until 7 is reached.
    if (r.fence->GetCompletedValue() < r.frame_fence[back]) {
        result = r.fence->SetEventOnCompletion(r.frame_fence[back], r.fence_event.get());
        if (FAILED(result))
            return d3d12_failure("the previous frame could not be waited for", result);
        WaitForSingleObject(r.fence_event.get(), INFINITE);
    }
    // The allocator first, then the list that records into it. The list must be closed at this
    // point, as start_d3d12 and the end of each recorded frame leave it.
    result = r.allocators[back]->Reset();
    if (SUCCEEDED(result))
        result = r.commands->Reset(r.allocators[back].Get(), nullptr);
    if (FAILED(result))
        return d3d12_failure("a frame could not be started", result);

    ID3D12Resource* target = r.back_buffers[back].Get();
    D3D12_RESOURCE_BARRIER barrier =
        transition(target, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    r.commands->ResourceBarrier(1, &barrier);
    const float colour[4] = {clear.r, clear.g, clear.b, clear.a};
    const D3D12_CPU_DESCRIPTOR_HANDLE view = rtv(r, back);
    r.commands->ClearRenderTargetView(view, colour, 0, nullptr);
    r.commands->OMSetRenderTargets(1, &view, FALSE, nullptr);
    // Texture IDs in the draw data are addresses in this heap, so it must be set before the
    // toolkit's draws are recorded.
    ID3D12DescriptorHeap* heaps[] = {r.srv_heap.Get()};
    r.commands->SetDescriptorHeaps(1, heaps);
    ImGui_ImplDX12_RenderDrawData(draw_data, r.commands.Get());
    // Follows the back buffer's state, so that the last barrier starts from the right one whether
    // or not the copy was recorded.
    D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_RENDER_TARGET;
    if (readback) {
        barrier = transition(target, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
        r.commands->ResourceBarrier(1, &barrier);
        state = D3D12_RESOURCE_STATE_COPY_SOURCE;
        D3D12_TEXTURE_COPY_LOCATION from{};
        from.pResource = target;
        from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        from.SubresourceIndex = 0;
        D3D12_TEXTURE_COPY_LOCATION to{};
        to.pResource = readback->buffer.Get();
        to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        to.PlacedFootprint = readback->layout;
        r.commands->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    }
    // Back to the present state even for a probe frame that is never presented, since the next
    // frame's first barrier expects the buffer in it.
    barrier = transition(target, state, D3D12_RESOURCE_STATE_PRESENT);
    r.commands->ResourceBarrier(1, &barrier);
    // Errors made while recording surface only here, so the list is not submitted before this
    // result is known.
    result = r.commands->Close();
    if (FAILED(result))
        return d3d12_failure("a frame could not be recorded", result);
    ID3D12CommandList* lists[] = {r.commands.Get()};
    r.queue->ExecuteCommandLists(1, lists);
    return {};
}

}  // namespace

// Fills `r` step by step and returns at the first failure, leaving what was made so far in place;
// stop_d3d12 can take down such a half-started renderer too.
Status start_d3d12(D3d12Renderer& r, HWND window, UINT width, UINT height, AdapterSelector select)
{
    r.window = window;
    r.width = width;
    r.height = height;
    // Loaded before the first Direct3D call, so a library that cannot be loaded ends the start
    // with a message. The compiler is there for the toolkit, which compiles its shaders when its
    // device objects are created.
    for (const char* dll : {"dxgi.dll", "d3d12.dll", "d3dcompiler_47.dll"})
        if (Status loaded = load_system_dll(dll); !loaded.ok())
            return Failure{"Direct3D 12 is not available: " + loaded.message()};
    HRESULT result = CreateDXGIFactory1(IID_PPV_ARGS(&r.factory));
    if (FAILED(result))
        return d3d12_failure("DXGI is not available", result);

    // Both lists grow together, so an index into the descriptions given to the selector also finds
    // its adapter.
    std::vector<ComPtr<IDXGIAdapter1>> adapters;
    std::vector<GpuAdapter> described;
    for (UINT i = 0;; ++i) {
        ComPtr<IDXGIAdapter1> adapter;
        if (r.factory->EnumAdapters1(i, &adapter) == DXGI_ERROR_NOT_FOUND)
            break;
        described.push_back(describe_adapter(adapter.Get()));
        adapters.push_back(std::move(adapter));
    }
    size_t chosen = 0;
    // The selector is asked even when the list is empty and must return an index inside it, or a
    // failure. Without a selector, the first adapter in DXGI's order is taken.
    if (select) {
        const Result<size_t> picked = select(described);
        if (!picked.ok())
            return picked.failure();
        chosen = picked.value();
    } else if (adapters.empty()) {
        return Failure{"no graphics adapter present"};
    }

    result = D3D12CreateDevice(adapters[chosen].Get(), D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&r.device));
    if (FAILED(result))
        return d3d12_failure("the Direct3D 12 device could not be created on \"" + described[chosen].name + "\"",
                             result);
    r.adapter = described[chosen];
    // Only the device can tell whether the GPU shares its memory with the CPU (UMA), which is
    // taken to mean an integrated one. If the query fails, the type stays Other; a software
    // adapter stays Cpu.
    if (r.adapter.device_type != GpuDeviceType::Cpu) {
        D3D12_FEATURE_DATA_ARCHITECTURE architecture{};
        if (SUCCEEDED(r.device->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE, &architecture, sizeof architecture)))
            r.adapter.device_type = architecture.UMA ? GpuDeviceType::IntegratedGpu : GpuDeviceType::DiscreteGpu;
    }

    D3D12_COMMAND_QUEUE_DESC queue{};
    queue.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    result = r.device->CreateCommandQueue(&queue, IID_PPV_ARGS(&r.queue));
    if (FAILED(result))
        return d3d12_failure("the Direct3D 12 command queue could not be created", result);

    DXGI_SWAP_CHAIN_DESC1 chain{};
    chain.Width = width;
    chain.Height = height;
    chain.Format = FORMAT;
    chain.SampleDesc.Count = 1;
    chain.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    chain.BufferCount = D3D12_FRAMES;
    chain.Scaling = DXGI_SCALING_STRETCH;
    chain.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    ComPtr<IDXGISwapChain1> chain1;
    // Under Direct3D 12 the swap chain is created on the command queue, not the device, because
    // presenting is ordered with the work on that queue.
    result = r.factory->CreateSwapChainForHwnd(r.queue.Get(), window, &chain, nullptr, nullptr, &chain1);
    // The newer interface is needed for GetCurrentBackBufferIndex, which each frame starts from.
    if (SUCCEEDED(result))
        result = chain1.As(&r.swap_chain);
    if (FAILED(result))
        return d3d12_failure("the swap chain could not be created", result);
    // Keeps DXGI from switching the window to full screen on Alt+Enter.
    r.factory->MakeWindowAssociation(window, DXGI_MWA_NO_ALT_ENTER);

    D3D12_DESCRIPTOR_HEAP_DESC heap{};
    heap.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
    heap.NumDescriptors = D3D12_FRAMES;
    result = r.device->CreateDescriptorHeap(&heap, IID_PPV_ARGS(&r.rtv_heap));
    if (SUCCEEDED(result)) {
        heap.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
        heap.NumDescriptors = D3D12_DESCRIPTORS;
        // Set only for the second heap: shaders read texture descriptors from it, while a render
        // target heap may not be visible to shaders.
        heap.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
        result = r.device->CreateDescriptorHeap(&heap, IID_PPV_ARGS(&r.srv_heap));
    }
    // From here each step runs only if the one before succeeded, so the single check at the end
    // reports the first failure.
    if (SUCCEEDED(result))
        result = create_render_targets(r);
    for (UINT i = 0; SUCCEEDED(result) && i < D3D12_FRAMES; ++i)
        result = r.device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&r.allocators[i]));
    if (SUCCEEDED(result))
        result = r.device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, r.allocators[0].Get(), nullptr,
                                             IID_PPV_ARGS(&r.commands));
    // A new list is created open, but submit_frame begins by resetting it, which needs a closed
    // one.
    if (SUCCEEDED(result))
        result = r.commands->Close();
    if (SUCCEEDED(result))
        result = r.device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&r.fence));
    if (FAILED(result))
        return d3d12_failure("the Direct3D 12 frame resources could not be created", result);
    // Resets itself and starts unsignalled, so each wait uses up exactly one signal and none is
    // left over for the next.
    r.fence_event.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!r.fence_event.valid())
        return Failure{"the frame event could not be created: " + describe_os_error(GetLastError())};

    if (!ImGui_ImplDX12_Init(r.device.Get(), D3D12_FRAMES, FORMAT, r.srv_heap.Get(), srv_cpu(r, 0), srv_gpu(r, 0)))
        return Failure{"the toolkit's Direct3D 12 renderer could not start"};
    // Set before the device objects are created, so that stop_d3d12 shuts the toolkit's renderer
    // down even if that next step fails.
    r.toolkit_backend = true;
    // The toolkit would otherwise create these with its first frame; doing it now turns a failure
    // into a failed start.
    if (!ImGui_ImplDX12_CreateDeviceObjects())
        return Failure{"the toolkit's Direct3D 12 pipeline could not be created (shaders or root signature)"};
    return {};
}

Status render_d3d12(D3d12Renderer& r, ImDrawData* draw_data, ClearColour clear)
{
    const Result<bool> fitted = fit_swap_chain(r, draw_data);
    if (!fitted.ok())
        return fitted.failure();
    if (!fitted.value())
        return {};  // minimised: nothing to draw
    // Read before Present, which moves on to another buffer; the fence value below belongs to the
    // one just drawn.
    const UINT back = r.swap_chain->GetCurrentBackBufferIndex();
    if (Status submitted = submit_frame(r, draw_data, clear, nullptr); !submitted.ok())
        return submitted;

    // The interval of 1 ties presenting to the display's vertical refresh.
    HRESULT result = r.swap_chain->Present(1, 0);
    // These two codes only say that the device is gone; the device itself knows why, and that
    // reason goes into the message.
    if (result == DXGI_ERROR_DEVICE_REMOVED || result == DXGI_ERROR_DEVICE_RESET)
        result = r.device->GetDeviceRemovedReason();
    if (FAILED(result))
        return d3d12_failure("a frame could not be presented", result);
    // Signalled after the frame's commands, so the fence reaches this value only when they are
    // done. submit_frame waits for it when this buffer's turn comes again, so the CPU can prepare
    // other frames meanwhile.
    r.frame_fence[back] = ++r.last_fence;
    result = r.queue->Signal(r.fence.Get(), r.frame_fence[back]);
    if (FAILED(result))
        return d3d12_failure("a frame could not be fenced", result);
    return {};
}

// The frame is neither presented nor given a frame_fence value: the comparison waits for the whole
// queue first, so nothing of it is still running when the next frame starts.
Result<bool> probe_d3d12(D3d12Renderer& r, ImDrawData* draw_data, ClearColour clear)
{
    const Result<bool> fitted = fit_swap_chain(r, draw_data);
    if (!fitted.ok())
        return fitted.failure();
    // Unlike in render_d3d12, a frame without pixels is a failure, since there is nothing to
    // compare and neither true nor false would be an answer.
    if (!fitted.value())
        return Failure{"the probe frame has no pixels"};
    Readback readback;
    if (Status created = create_readback(r, r.swap_chain->GetCurrentBackBufferIndex(), readback); !created.ok())
        return created.failure();
    if (Status submitted = submit_frame(r, draw_data, clear, &readback); !submitted.ok())
        return submitted.failure();
    return frame_differs_from(r, readback, clear);
}

// Drops the toolkit's font texture and pipeline and builds them again from the present font atlas.
// Frames in flight still use the old ones, hence the wait. Textures in the other slots are
// untouched.
Status reload_d3d12_fonts(D3d12Renderer& r)
{
    wait_for_gpu(r);
    ImGui_ImplDX12_InvalidateDeviceObjects();
    if (!ImGui_ImplDX12_CreateDeviceObjects())
        return Failure{"the toolkit's Direct3D 12 pipeline could not be created again (shaders or root signature)"};
    return {};
}

// Takes the mip levels from largest to smallest and returns once the GPU has its copy, so the
// bitmaps need not outlive the call. Every level must be half the one before, rounded down but at
// least 1 (100 x 60, then 50 x 30), because the layout is worked out from the first level's size
// alone.
ImTextureID upload_d3d12_texture(void* renderer, std::span<const Bitmap> levels)
{
    D3d12Renderer& r = *static_cast<D3d12Renderer*>(renderer);
    // The lowest free slot is used, so slots given back by release_d3d12_texture are filled again
    // first.
    UINT slot = 1;  // slot 0 holds the font atlas
    while (slot < D3D12_DESCRIPTORS && r.textures[slot])
        ++slot;
    check_invariant(slot < D3D12_DESCRIPTORS && !levels.empty(), "no descriptor left for a texture");

    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = levels[0].width;
    desc.Height = levels[0].height;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = UINT16(levels.size());
    desc.Format = FORMAT;
    desc.SampleDesc.Count = 1;
    desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    D3D12_HEAP_PROPERTIES default_heap{};
    default_heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    ComPtr<ID3D12Resource> texture;
    HRESULT result = r.device->CreateCommittedResource(&default_heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                       D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_PPV_ARGS(&texture));
    check_invariant(SUCCEEDED(result), "a texture could not be created on the Direct3D 12 device");

    const UINT count = UINT(levels.size());
    std::vector<D3D12_PLACED_SUBRESOURCE_FOOTPRINT> footprints(count);
    std::vector<UINT> rows(count);
    std::vector<UINT64> row_sizes(count);
    UINT64 total = 0;
    r.device->GetCopyableFootprints(&desc, 0, count, 0, footprints.data(), rows.data(), row_sizes.data(), &total);

    const D3D12_RESOURCE_DESC buffer = buffer_description(total);
    D3D12_HEAP_PROPERTIES upload_heap{};
    upload_heap.Type = D3D12_HEAP_TYPE_UPLOAD;
    ComPtr<ID3D12Resource> upload;
    result = r.device->CreateCommittedResource(&upload_heap, D3D12_HEAP_FLAG_NONE, &buffer,
                                               D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_PPV_ARGS(&upload));
    void* mapped = nullptr;
    if (SUCCEEDED(result))
        result = upload->Map(0, nullptr, &mapped);
    check_invariant(SUCCEEDED(result), "a texture upload buffer could not be created");
    for (UINT level = 0; level < count; ++level) {
        const Bitmap& bitmap = levels[level];
        // Bitmap rows lie tightly packed while the upload buffer's rows are padded, so each row is
        // copied by itself: at 100 pixels wide, 400 bytes are copied and the target moves on by
        // 512.
        for (UINT row = 0; row < bitmap.height; ++row)
            std::memcpy(static_cast<uint8_t*>(mapped) + footprints[level].Offset +
                            UINT64(row) * footprints[level].Footprint.RowPitch,
                        &bitmap.rgba[size_t(row) * bitmap.width * 4], size_t(bitmap.width) * 4);
    }
    upload->Unmap(0, nullptr);

    // An allocator and a list of its own, so an upload does not disturb the frame's list or the
    // allocators that frames in flight still use.
    ComPtr<ID3D12CommandAllocator> allocator;
    ComPtr<ID3D12GraphicsCommandList> list;
    result = r.device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator));
    if (SUCCEEDED(result))
        result = r.device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.Get(), nullptr,
                                             IID_PPV_ARGS(&list));
    check_invariant(SUCCEEDED(result), "a texture upload could not be recorded");
    for (UINT level = 0; level < count; ++level) {
        D3D12_TEXTURE_COPY_LOCATION to{};
        to.pResource = texture.Get();
        to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        to.SubresourceIndex = level;
        D3D12_TEXTURE_COPY_LOCATION from{};
        from.pResource = upload.Get();
        from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        from.PlacedFootprint = footprints[level];
        list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    }
    // Covers all mip levels at once; shaders may sample the texture only after this change of
    // state.
    const D3D12_RESOURCE_BARRIER barrier =
        transition(texture.Get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    list->ResourceBarrier(1, &barrier);
    check_invariant(SUCCEEDED(list->Close()), "a texture upload could not be recorded");
    ID3D12CommandList* lists[] = {list.Get()};
    r.queue->ExecuteCommandLists(1, lists);
    wait_for_gpu(r);  // the upload buffer and the list may go only then

    D3D12_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = FORMAT;
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    view.Texture2D.MipLevels = count;
    r.device->CreateShaderResourceView(texture.Get(), &view, srv_cpu(r, slot));
    // Holding the texture here keeps it alive and marks the slot as taken.
    r.textures[slot] = std::move(texture);
    return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(srv_gpu(r, slot).ptr));
}

// An ID that matches no held texture is ignored, and the font atlas in slot 0 cannot be released
// this way. The slot is free afterwards, so a later upload may return the same ID for another
// texture; the old ID must no longer be drawn.
void release_d3d12_texture(void* renderer, ImTextureID texture)
{
    D3d12Renderer& r = *static_cast<D3d12Renderer*>(renderer);
    for (UINT slot = 1; slot < D3D12_DESCRIPTORS; ++slot) {
        if (r.textures[slot] && reinterpret_cast<uintptr_t>(texture) == srv_gpu(r, slot).ptr) {
            wait_for_gpu(r);  // frames in flight may still sample it
            r.textures[slot].Reset();
            return;
        }
    }
}

void stop_d3d12(D3d12Renderer& r)
{
    // The GPU must be done before the toolkit and then the renderer let go of what its commands
    // use. The toolkit goes first, while the device and the descriptor heap it was given still
    // exist.
    wait_for_gpu(r);
    if (r.toolkit_backend)
        ImGui_ImplDX12_Shutdown();
    // Releases every object held, uploaded textures included, and puts sizes and fence values back
    // to their defaults, so texture IDs handed out before no longer mean anything.
    r = D3d12Renderer{};
}

}  // namespace corvane::platform
