// The toolkit's Direct3D 12 backend, compiled unchanged from Debian's source
// with two adjustments made from outside:
// - MinGW-w64's d3d12.h lacks the type of D3D12SerializeRootSignature, which
//   the backend looks up at run time;
// - the backend's one static sampler wraps at the edges; every texture of
//   this program is meant to be clamped (a wrapping glow would bleed its top
//   row into the bottom one), so the address mode it names is clamp here.
#include <d3d12.h>

typedef HRESULT(WINAPI* PFN_D3D12_SERIALIZE_ROOT_SIGNATURE)(const D3D12_ROOT_SIGNATURE_DESC* desc,
                                                            D3D_ROOT_SIGNATURE_VERSION version, ID3DBlob** blob,
                                                            ID3DBlob** error_blob);

#define D3D12_TEXTURE_ADDRESS_MODE_WRAP D3D12_TEXTURE_ADDRESS_MODE_CLAMP
#include "imgui_impl_dx12.cpp"
