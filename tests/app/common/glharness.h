// GoogleTest glue of the 3D-view test window (glwindow.h): one harness per
// test process, started on first use and closed after the last test.
//
//   glh::Harness& h = glh::Get();          // starts everything once
//   QImage img = h.Grab("empty_scene");     // fresh frame, saved as PNG
//   EXPECT_TRUE(glh::Warnings().isEmpty());
//
// Tests share the window and clear the scene between them (ClearScene).
#pragma once

#include <gtest/gtest.h>

#include "glwindow.h"

namespace glh {

// Closes the window and its QML engine after the last test.
class HarnessTearDown : public ::testing::Environment {
public:
    explicit HarnessTearDown(Harness* h) : m_h(h) {}
    void TearDown() override
    {
        EXPECT_EQ(m_h->shotFailures, 0) << "grabs that could not be written";
        Harness::Pump();
        delete m_h->root;
        delete m_h->engine;
        m_h->root = nullptr;
        m_h->window = nullptr;
        m_h->engine = nullptr;
        Harness::Pump();
    }

private:
    Harness* m_h;
};

// The one harness of the process, started on first use.
inline Harness& Get()
{
    static Harness* h = [] {
        auto* made = new Harness();
        ::testing::AddGlobalTestEnvironment(new HarnessTearDown(made));
        if (!made->Start()) ADD_FAILURE() << "the test window did not start";
        return made;
    }();
    return *h;
}

}  // namespace glh
