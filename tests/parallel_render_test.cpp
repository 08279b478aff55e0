// Rendering on several threads at once: the same image, byte for byte, as on
// one thread.  The tsan preset runs this suite under ThreadSanitizer.
#include <set>
#include <thread>

#include "params.h"
#include "render.h"
#include "support.h"

using namespace txtest;

class ParallelRender : public BuildTest {};
INSTANTIATE_FOR_BUILDS(ParallelRender);

TEST_P(ParallelRender, ManyThreadsGiveTheImageOfOne)
{
    auto p = start();
    ASSERT_TRUE(p);
    p->context().tracing = false;  // a trace of every sample would only slow the render
    auto s = shader(*p);
    ASSERT_TRUE(s);
    const shost::Description& desc = p->context().descriptions.at("tintaxis");
    // Turbulence on, with a fractional octave count, and three gradients
    // added, so that neighbouring pixels differ.
    auto configure = [&desc](shost::Shader& shader) {
        for (const char* setting : {"TINTAXIS_TURB_STRENGTH=0.8", "TINTAXIS_TURB_OCTAVES=5.5",
                                    "TINTAXIS_TURB_FREQUENCY=1.7", "TINTAXIS_TURB_SPEED=0.6",
                                    "TINTAXIS_GRADIENT_X=0:1,0.2,0;0.5:0.1,1,0.3:1:0.3:1;1:0,0,1",
                                    "TINTAXIS_GRADIENT_Y=0:0,0,0;1:0.6,0.3,0.9", "TINTAXIS_SCALE=0.5,0.5,0.5",
                                    "TINTAXIS_MODE=TINTAXIS_MODE_ADD"}) {
            std::string error;
            ASSERT_TRUE(shost::apply_setting(desc, shader.container(), setting, error)) << error;
        }
    };
    configure(*s);
    const unsigned beyond_cores = std::thread::hardware_concurrency() + 2;

    for (shost::RenderObject object : {shost::RenderObject::Plane, shost::RenderObject::Sphere}) {
        SCOPED_TRACE(object == shost::RenderObject::Plane ? "plane" : "sphere");
        shost::RenderSettings settings;
        settings.width = 48;
        settings.height = 20;
        settings.samples = 2;
        settings.object = object;
        settings.time = 1.5;
        settings.threads = 1;
        shost::Image one;
        std::string error;
        ASSERT_TRUE(shost::render(*s, settings, one, error)) << error;
        std::set<uint32_t> colours;
        for (size_t i = 0; i < one.rgb.size(); i += 3)
            colours.insert(uint32_t{one.rgb[i]} << 16 | uint32_t{one.rgb[i + 1]} << 8 | one.rgb[i + 2]);
        ASSERT_GT(colours.size(), 100u) << "too flat an image to show a difference";

        // An image of the same size lends its storage to the render: every
        // pixel of it must be written again.
        const struct {
            const char* name;
            unsigned threads;
            bool progress;
            bool into_stale_image;
        } cases[] = {
            {"4 threads", 4, false, false},
            {"4 workers and a reporting caller", 4, true, false},
            {"one thread that also reports", 1, true, false},
            {"more threads than rows", 23, false, false},
            {"more threads than cores", beyond_cores, false, false},
            {"more workers than cores and a reporting caller", beyond_cores, true, false},
            {"into an image of the same size", 4, false, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            settings.threads = c.threads;
            shost::Image many;
            if (c.into_stale_image)
                many.rgb.assign(one.rgb.size(), 0xAB);
            auto progress = [](double) {};
            ASSERT_TRUE(c.progress ? shost::render(*s, settings, many, error, progress)
                                   : shost::render(*s, settings, many, error))
                << error;
            EXPECT_EQ(many.width, one.width);
            EXPECT_EQ(many.height, one.height);
            EXPECT_TRUE(many.rgb == one.rgb) << "hash " << shost::image_hash(many) << " vs " << shost::image_hash(one);
        }

        // Two shaders rendering at once, again and again: whichever finds
        // the host's kept render threads taken starts threads of its own.
        auto s2 = shader(*p);
        ASSERT_TRUE(s2);
        configure(*s2);
        settings.threads = 3;
        for (int round = 0; round < 20; ++round) {
            shost::Image a, b;
            std::string error_b;
            bool rendered_b = false;
            std::thread other([&] { rendered_b = shost::render(*s2, settings, b, error_b); });
            const bool rendered_a = shost::render(*s, settings, a, error);
            other.join();
            ASSERT_TRUE(rendered_a) << error;
            ASSERT_TRUE(rendered_b) << error_b;
            ASSERT_TRUE(a.rgb == one.rgb && b.rgb == one.rgb) << "round " << round;
        }
    }

    // A render whose InitRender fails leaves the caller's image as it was.
    shost::RenderSettings settings;
    settings.width = 48;
    settings.height = 20;
    settings.threads = 2;
    shost::Image kept;
    std::string error;
    ASSERT_TRUE(shost::render(*s, settings, kept, error)) << error;
    const shost::Image before = kept;
    s->container().values.erase(1002);  // the Y gradient: InitRender stops there
    EXPECT_FALSE(shost::render(*s, settings, kept, error));
    EXPECT_NE(error.find("could not prepare its render"), std::string::npos) << error;
    EXPECT_TRUE(kept.rgb == before.rgb && kept.width == before.width && kept.height == before.height);
    EXPECT_EQ(p->context().bad_frees, 0u);
}
