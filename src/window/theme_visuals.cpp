/*
 * Prepares what the window draws with: the toolkit's stock style, the font definitions, and the
 * logo and glow textures. Both texture builders take a bitmap through the context's texture store
 * and return an owning-side Texture object tied to that same store. The style and font steps need
 * no creation context.
 */
#include "window/theme_visuals.h"

#include "base/fault.h"
#include "log/setup_log.h"
#include "platform/files.h"
#include "platform/system.h"

namespace corvane {

void apply_visuals()
{
    if (palette().dark)
        ImGui::StyleColorsDark();
    else
        ImGui::StyleColorsLight();
}

DisplayLanguage register_cjk_font(FontDefinitions& definitions)
{
    std::optional<CjkFontFile> found =
        find_cjk_font(platform::environment_variable("WINDIR"), &platform::read_whole_file);
    // Only the contents are moved out; the optional itself stays engaged, so the tests of found
    // below still give the right language.
    if (found)
        definitions.cjk = std::make_shared<const std::string>(std::move(found->bytes));
    const DisplayLanguage language = found ? DisplayLanguage::Chinese : DisplayLanguage::English;
    log_message(fonts_log_line(found.has_value(), language));
    return language;
}

Texture load_logo(CreationContext& context)
{
    const LogoChoice choice = choose_logo(context.pixels_per_point);
    const std::optional<Bitmap> logo = built_in_logo(choice.index);
    // The bitmap is dereferenced on the next line, so this check has to come first.
    check_invariant(logo.has_value(), "a built-in logo bitmap is malformed");
    const std::vector<Bitmap> levels = mip_chain(*logo);
    Texture texture(context.textures, context.textures->upload(context.textures->renderer, levels));
    log_message(logo_log_line(choice, context.pixels_per_point));
    return texture;
}

Texture build_glow(CreationContext& context)
{
    const Bitmap glow = build_glow_image();
    // The glow goes up as a span of one level, without a mip chain.
    return Texture(context.textures, context.textures->upload(context.textures->renderer, {&glow, 1}));
}

}  // namespace corvane
