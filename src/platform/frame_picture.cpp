/*
 * Flattens the toolkit's draw data into one byte string that can be compared with another frame's.
 * The clear colour and the display geometry come first, then each draw list's commands, vertices
 * and indices in drawing order. A texture enters as its identifier, not as its pixels.
 */
#include "platform/frame_picture.h"


namespace corvane {
namespace {

// Copies the value's memory as it stands, so T must be trivially copyable and free of padding,
// whose stray bytes would make equal frames differ.
template <class T>
void append(std::vector<std::byte>& bytes, const T& value)
{
    const auto* first = reinterpret_cast<const std::byte*>(&value);
    bytes.insert(bytes.end(), first, first + sizeof value);
}

// An empty vector adds nothing.
template <class T>
void append_all(std::vector<std::byte>& bytes, const ImVector<T>& values)
{
    const auto* first = reinterpret_cast<const std::byte*>(values.Data);
    bytes.insert(bytes.end(), first, first + values.size_in_bytes());
}

}  // namespace

std::vector<std::byte> frame_picture(const ImDrawData& draw_data, ClearColour clear)
{
    std::vector<std::byte> bytes;
    append(bytes, clear);
    append(bytes, draw_data.DisplayPos);
    append(bytes, draw_data.DisplaySize);
    append(bytes, draw_data.FramebufferScale);
    for (int list = 0; list < draw_data.CmdListsCount; ++list) {
        const ImDrawList& commands = *draw_data.CmdLists[list];
        // Field by field: a command's padding bytes are not part of the picture.
        for (const ImDrawCmd& command : commands.CmdBuffer) {
            append(bytes, command.ClipRect);
            append(bytes, command.TextureId);
            append(bytes, command.VtxOffset);
            append(bytes, command.IdxOffset);
            append(bytes, command.ElemCount);
            append(bytes, command.UserCallback);
        }
        append_all(bytes, commands.VtxBuffer);
        append_all(bytes, commands.IdxBuffer);
    }
    return bytes;
}

}  // namespace corvane
