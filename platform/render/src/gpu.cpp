/*
 * Holds the GL objects the renderer draws with and turns meshes and 2D batches into draw calls.
 * The single Device needs a current context and a successful Init before it can draw. Textures and
 * render targets are cached under the address of their source object, with a weak owner beside it
 * to notice when that address has passed to another object; Sweep frees entries whose owner is
 * gone. DrawBaked transforms mesh vertices on the CPU into one draw, while DrawBatch splits its
 * quads into runs by texture and blend.
 */
#include "gpu.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "kinet/console.h"
#include "kinet/pixel_texture.h"
#include "kinet/texture.h"

namespace Kinet::gpu {
namespace {

// Locations 0 to 2 advance per vertex and 3 to 9 per instance; a mat4 takes four locations, so
// iModel covers 3 to 6. The numbers are repeated in SetVertexLayout, Device::Mesh and
// Device::DrawBaked and must change together.
const char* kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in mat4 iModel;
layout(location = 7) in vec4 iColor;
layout(location = 8) in vec4 iParams;
layout(location = 9) in vec4 iUvRect;
uniform mat4 uViewProj;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
out vec4 vParams;
void main() {
    gl_Position = uViewProj * (iModel * vec4(aPos, 1.0));
    vNormal = mat3(iModel) * aNormal;
    vUv = iUvRect.xy + aUv * iUvRect.zw;
    vColor = iColor;
    vParams = iParams;
}
)";

// Init puts this in front of each body below. The bodies read vParams as x for the colour scale, y
// times z for the scroll offset and w above 0.5 for the round particle spot.
const char* kMeshFragmentHead = R"(#version 330 core
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
in vec4 vParams;
uniform sampler2D uTexture;
uniform vec3 uLightDir;
out vec4 fragColor;
)";

// Init indexes this array with the MeshShader value, so the bodies must stay in the enum's order,
// with one for each value below Count.
const char* kMeshFragmentBody[] = {
    // Lit: one directional light plus ambient.
    R"(void main() {
    vec4 c = vColor * texture(uTexture, vUv);
    float d = max(dot(normalize(vNormal), uLightDir), 0.0);
    fragColor = vec4(c.rgb * (0.4 + 0.6 * d), c.a);
})",
    // Unlit
    R"(void main() { fragColor = vColor * texture(uTexture, vUv); })",
    // Highlight: the colour scaled by _MainColorScale.
    R"(void main() {
    vec4 c = vColor * texture(uTexture, vUv);
    fragColor = vec4(c.rgb * vParams.x, c.a * clamp(vParams.x, 0.0, 1.0));
})",
    // VfxTime: the texture scrolls with _PastTime.
    R"(void main() {
    vec2 uv = vUv + vec2(0.0, vParams.y * vParams.z);
    fragColor = vColor * texture(uTexture, uv);
})",
    // Sprite
    R"(void main() { fragColor = vColor * texture(uTexture, vUv); })",
    // Particle: a soft round spot when the material has no texture.
    R"(void main() {
    vec4 t = texture(uTexture, vUv);
    if (vParams.w > 0.5) {
        float r = length(vUv * 2.0 - 1.0);
        t.a *= clamp((1.0 - r) * 3.0, 0.0, 1.0);
    }
    fragColor = vColor * t;
})",
    // Magenta: the material names a shader there is none of.
    R"(void main() { fragColor = vec4(1.0, 0.0, 1.0, 1.0); })",
};

// Positions are pixels from the bottom left: with uSize 800 by 600, (0, 0) maps to (-1, -1) and
// (400, 300) to the centre. The clip rectangle is flat because the four corners of a quad carry
// the same one.
const char* k2dVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aClip;
uniform vec2 uSize;
out vec2 vUv;
out vec4 vColor;
flat out vec4 vClip;
void main() {
    gl_Position = vec4(aPos / uSize * 2.0 - 1.0, 0.0, 1.0);
    vUv = aUv;
    vColor = aColor;
    vClip = aClip;
}
)";

// The clip test is half-open on pixel centres: a clip from x 10 to 20 keeps columns 10 to 19.
// gl_FragCoord counts framebuffer pixels, so it agrees with the vertex positions when the viewport
// starts at (0, 0) and is uSize large.
const char* k2dFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
flat in vec4 vClip;
uniform sampler2D uTexture;
out vec4 fragColor;
void main() {
    vec2 p = gl_FragCoord.xy;
    if (p.x < vClip.x || p.y < vClip.y || p.x >= vClip.z || p.y >= vClip.w) discard;
    fragColor = vColor * texture(uTexture, vUv);
}
)";

// Gives 0 on failure, with the shader already deleted and the log, cut to fit the buffer, in
// *error when the caller passed one.
GLuint Compile(GLenum type, const std::string& source, const char* name, std::string* error) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        if (error) *error = std::string("shader ") + name + ": " + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Gives 0 on failure and leaves no GL object behind in that case, so the caller has nothing to
// clean up.
GLuint Link(const std::string& vs, const std::string& fs, const char* name, std::string* error) {
    GLuint v = Compile(GL_VERTEX_SHADER, vs, name, error);
    if (!v) return 0;
    GLuint f = Compile(GL_FRAGMENT_SHADER, fs, name, error);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, v);
    glAttachShader(program, f);
    glLinkProgram(program);
    // An attached shader is only marked for deletion and goes away with its program, so these two
    // calls serve both the success and the failure path.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        if (error) *error = std::string("program ") + name + ": " + log;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Eight floats without padding. MeshBuffers::vertices holds the same eight in the same order and
// DrawBaked steps through them by 8, so a new field has to be added there too.
struct Vertex {
    float pos[3];
    float normal[3];
    float uv[2];
};

// Faces seen from outside wind counter-clockwise on screen; on the four sides v runs along
// local +y, so a picture drawn upright stands along the object's up axis.
MeshBuffers MakeCube() {
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;
    struct Face {
        glm::vec3 n, up;
    };
    const Face faces[] = {{{0, 0, -1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},
                          {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}}, {{0, -1, 0}, {0, 0, 1}}};
    // Each face gets its own four vertices, since a shared corner would need three normals; the
    // cube ends up with 24 vertices and 36 indices.
    for (const Face& f : faces) {
        // For the -z face, n is (0, 0, -1) and up is (0, 1, 0), so right becomes (1, 0, 0) and
        // corner (-1, -1) lands at (-0.5, -0.5, -0.5) with uv (0, 0).
        glm::vec3 right = glm::cross(f.up, -f.n);
        const glm::vec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        auto base = static_cast<std::uint16_t>(vertices.size());
        for (const glm::vec2& c : corners) {
            glm::vec3 p = f.n * 0.5f + right * (0.5f * c.x) + f.up * (0.5f * c.y);
            vertices.push_back({{p.x, p.y, p.z}, {f.n.x, f.n.y, f.n.z}, {(c.x + 1) / 2, (c.y + 1) / 2}});
        }
        for (int i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(base + i));
    }
    MeshBuffers m;
    glGenVertexArrays(1, &m.vao);
    // The vertex array and its vertex buffer stay bound on return, because Device::Mesh goes on to
    // record the attribute layout into them. The index buffer binding is stored in the vertex
    // array itself.
    glBindVertexArray(m.vao);
    glGenBuffers(1, &m.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)),
                 vertices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &m.ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2),
                 indices.data(), GL_STATIC_DRAW);
    m.indexCount = static_cast<GLsizei>(indices.size());
    // A CPU copy of the geometry, which DrawBaked reads to transform the vertices itself.
    for (const Vertex& v : vertices) m.vertices.insert(m.vertices.end(), {v.pos[0], v.pos[1], v.pos[2], v.normal[0], v.normal[1], v.normal[2], v.uv[0], v.uv[1]});
    m.indices = indices;
    return m;
}

// A unit quad in the xy plane, facing -z.
MeshBuffers MakeQuad() {
    // Same corner order, winding and uvs as the cube's -z face, but at z = 0.
    const Vertex vertices[] = {{{-0.5f, -0.5f, 0}, {0, 0, -1}, {0, 0}},
                               {{0.5f, -0.5f, 0}, {0, 0, -1}, {1, 0}},
                               {{0.5f, 0.5f, 0}, {0, 0, -1}, {1, 1}},
                               {{-0.5f, 0.5f, 0}, {0, 0, -1}, {0, 1}}};
    const std::uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    MeshBuffers m;
    glGenVertexArrays(1, &m.vao);
    glBindVertexArray(m.vao);
    glGenBuffers(1, &m.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    glGenBuffers(1, &m.ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    m.indexCount = 6;
    for (const Vertex& v : vertices) m.vertices.insert(m.vertices.end(), {v.pos[0], v.pos[1], v.pos[2], v.normal[0], v.normal[1], v.normal[2], v.uv[0], v.uv[1]});
    m.indices.assign(std::begin(indices), std::end(indices));
    return m;
}

// Records into the bound vertex array and points at whatever buffer is bound to GL_ARRAY_BUFFER,
// so it has to follow MakeCube or MakeQuad before either binding changes.
void SetVertexLayout() {
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, uv)));
}

// A vertex already in world space with its final uv. The colour is packed into four bytes that GL
// scales back to 0..1 at location 7.
struct BakedVertex {
    float pos[3];
    float normal[3];
    float uv[2];
    std::uint8_t color[4];
};

// Carrying the clip rectangle in the vertices lets quads with different clips share one draw call.
struct Vertex2D {
    float pos[2];
    float uv[2];
    std::uint8_t color[4];
    float clip[4];
};

// Clamps first, so values outside 0..1 cannot wrap around in the byte; adding 0.5 rounds to
// nearest, so 0.5 gives 128.
std::uint8_t ToByte(float v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

}  // namespace

Device& Device::Get() {
    static Device device;
    return device;
}

bool Device::Init(std::string* error) {
    if (ready_) return true;
    // A failed start is not tried again: later calls fail at once until Forget puts a fresh Device
    // in place.
    if (failed_) {
        if (error) *error = "the renderer failed to start earlier";
        return false;
    }
    for (int i = 0; i < static_cast<int>(MeshShader::Count); ++i) {
        std::string fs = std::string(kMeshFragmentHead) + kMeshFragmentBody[i];
        GLuint id = Link(kMeshVertex, fs, "mesh", error);
        if (!id) {
            failed_ = true;
            return false;
        }
        programs_[i].id = id;
        programs_[i].viewProj = glGetUniformLocation(id, "uViewProj");
        programs_[i].texture = glGetUniformLocation(id, "uTexture");
        programs_[i].lightDir = glGetUniformLocation(id, "uLightDir");
        // glUniform calls act on the program in use, so it must be made current first. A uniform
        // that a shader does not use has location -1, which GL ignores, so programs without
        // lighting need no special case.
        glUseProgram(id);
        glUniform1i(programs_[i].texture, 0);
        // Points towards the light, as Lit takes its dot product with the normal. A face looking
        // straight up gets about 0.795, so its brightness is 0.4 + 0.6 × 0.795, about 0.88.
        glm::vec3 light = glm::normalize(glm::vec3(-0.35f, 0.8f, -0.5f));
        glUniform3f(programs_[i].lightDir, light.x, light.y, light.z);
    }
    program2d_ = Link(k2dVertex, k2dFragment, "2d", error);
    if (!program2d_) {
        failed_ = true;
        return false;
    }
    viewport2d_ = glGetUniformLocation(program2d_, "uSize");
    glUseProgram(program2d_);
    glUniform1i(glGetUniformLocation(program2d_, "uTexture"), 0);

    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    // Sampling white leaves the vertex colour unchanged, so untextured draws can use the same
    // shaders as textured ones.
    const std::uint8_t white[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // The default minifying filter expects mipmaps; with this single level the texture would count
    // as incomplete and not sample as white.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    glGenBuffers(1, &instanceVbo_);
    glGenVertexArrays(1, &vao2d_);
    glBindVertexArray(vao2d_);
    glGenBuffers(1, &vbo2d_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo2d_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex2D),
                          reinterpret_cast<void*>(offsetof(Vertex2D, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex2D),
                          reinterpret_cast<void*>(offsetof(Vertex2D, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex2D),
                          reinterpret_cast<void*>(offsetof(Vertex2D, color)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex2D),
                          reinterpret_cast<void*>(offsetof(Vertex2D, clip)));
    glGenBuffers(1, &ibo2d_);
    glBindVertexArray(0);
    ready_ = true;
    return true;
}

// Drops the GL names without deleting them, which suits a context that no longer exists. The
// device starts over unready and with empty caches; only the upload count carries on.
void Device::Forget() {
    std::uint64_t keep = uploads;
    *this = Device{};
    uploads = keep;
}

// Needs the context current. The reset to an empty Target makes a second call do nothing.
void DeleteTarget(Target& t) {
    if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
    if (t.color) glDeleteTextures(1, &t.color);
    if (t.depthStencil) glDeleteRenderbuffers(1, &t.depthStencil);
    t = Target{};
}

bool MakeTarget(Target& t, int width, int height, bool withTexture, std::string* error) {
    (void)withTexture;
    // Made mid-frame (a render texture sampled before it was rendered): leave the bindings be.
    GLint boundFbo = 0, boundTexture = 0, viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &boundFbo);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The destructor puts the framebuffer, texture and viewport back on each way out, the failed
    // one included.
    struct Restore {
        GLint fbo, texture, *viewport;
        ~Restore() {
            glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(fbo));
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
            glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        }
    } restore{boundFbo, boundTexture, viewport};
    // A framebuffer attachment may not have zero size, so empty sizes become 1. ForRenderTexture
    // compares against the same clamped size; otherwise a zero-sized texture would be rebuilt on
    // each call.
    t.width = std::max(1, width);
    t.height = std::max(1, height);
    glGenTextures(1, &t.color);
    glBindTexture(GL_TEXTURE_2D, t.color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenRenderbuffers(1, &t.depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, t.depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, t.width, t.height);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              t.depthStencil);
    // On failure the caller gets an empty Target, whose fbo of 0 marks it as not made.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        if (error) *error = "the framebuffer is incomplete";
        DeleteTarget(t);
        return false;
    }
    // New storage holds whatever the driver left there: start transparent.
    glViewport(0, 0, t.width, t.height);
    // glClear obeys the scissor box and the write masks, so both must be opened up or parts of the
    // new storage would keep their old contents.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    return true;
}

// One target serves the screen and is replaced when the size changes, so GL names taken from an
// earlier call do not outlive a resize. After a failure fbo stays 0 and the next call tries again.
const Target& Device::Screen(int width, int height) {
    if (screen_.fbo && (screen_.width != width || screen_.height != height)) DeleteTarget(screen_);
    if (!screen_.fbo) {
        std::string error;
        if (!MakeTarget(screen_, width, height, false, &error))
            Debug::LogError("Render: " + error);
    }
    return screen_;
}

const Target& Device::ForRenderTexture(const std::shared_ptr<RenderTexture>& texture) {
    // A new entry has an empty owner, which counts as expired, so first use, an address reused by
    // another texture and a changed size all lead to the same rebuild.
    auto& entry = targets_[texture.get()];
    if (entry.owner.expired() || entry.owner.lock().get() != texture.get() ||
        entry.target.width != std::max(1, texture->width()) ||
        entry.target.height != std::max(1, texture->height())) {
        DeleteTarget(entry.target);
        entry.owner = texture;
        std::string error;
        if (!MakeTarget(entry.target, texture->width(), texture->height(), true, &error))
            Debug::LogError("Render: " + texture->name() + ": " + error);
    }
    return entry.target;
}

// Looks up without creating: null means the texture has no target yet, or that the entry belongs
// to an object that is gone.
const Target* Device::FindRenderTexture(const RenderTexture& texture) const {
    auto it = targets_.find(&texture);
    if (it == targets_.end() || it->second.owner.expired()) return nullptr;
    return &it->second.target;
}

// Gives the GL name to sample for a texture, uploading its pixels when needed. Null, an unknown
// texture type or an empty size give the white texel, so the result can be bound without a check.
GLuint Device::TextureFor(const TexturePtr& texture, bool mipmaps) {
    if (!texture) return white_;
    if (auto rt = std::dynamic_pointer_cast<RenderTexture>(texture)) {
        // Never rendered: transparent, from fresh cleared storage.
        return ForRenderTexture(rt).color;
    }
    const std::uint8_t* pixels = nullptr;
    std::uint64_t version = 0;
    bool alpha8 = false;
    bool point = false;
    if (auto* t2 = dynamic_cast<const Texture2D*>(texture.get())) {
        pixels = t2->Pixels().data();
        version = t2->Version();
    } else if (auto* pt = dynamic_cast<const PixelTexture*>(texture.get())) {
        pixels = pt->Pixels().data();
        version = pt->Version();
        alpha8 = pt->Format() == PixelFormat::Alpha8;
        point = pt->Filter() == TextureFilter::Point;
    } else {
        return white_;
    }
    if (texture->width() <= 0 || texture->height() <= 0) return white_;
    auto& entry = textures_[texture.get()];
    // A new texture can sit at the address of a dead one and even have the same version number, so
    // the owner is compared as well before the cached pixels are trusted.
    const bool stale = entry.owner.expired() || entry.owner.lock().get() != texture.get();
    if (stale && entry.id) {
        glDeleteTextures(1, &entry.id);
        entry = TextureEntry{};
    }
    // This path returns without binding anything, so callers must bind the name themselves. An
    // entry with mipmaps also serves requests without them; only the reverse forces a new upload.
    if (entry.id && entry.version == version && (entry.mipmaps || !mipmaps)) return entry.id;
    if (!entry.id) glGenTextures(1, &entry.id);
    entry.owner = texture;
    entry.version = version;
    // Once asked for, mipmaps stay on, so callers with different wishes do not make the texture
    // upload back and forth.
    entry.mipmaps = entry.mipmaps || mipmaps;
    glBindTexture(GL_TEXTURE_2D, entry.id);
    // Rows are tightly packed. At the default alignment of 4, an Alpha8 texture 5 pixels wide
    // would be read as if each row took 8 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (alpha8) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, texture->width(), texture->height(), 0, GL_RED,
                     GL_UNSIGNED_BYTE, pixels);
        // Reads the single channel as alpha with white colour, so Alpha8 textures work in the same
        // shaders as RGBA ones and take their tint from the vertex colour.
        const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture->width(), texture->height(), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, pixels);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, point ? GL_NEAREST : GL_LINEAR);
    // Tests the entry and not the argument, so new pixels also refresh the levels made for an
    // earlier request.
    if (entry.mipmaps) {
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        point ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, point ? GL_NEAREST : GL_LINEAR);
    }
    ++uploads;
    return entry.id;
}

// Frees the GL objects of textures and targets whose owners have died; the caches hold only weak
// references and would otherwise keep them. It deletes GL names, so the context must be current.
void Device::Sweep() {
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.owner.expired()) {
            if (it->second.id) glDeleteTextures(1, &it->second.id);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = targets_.begin(); it != targets_.end();) {
        if (it->second.owner.expired()) {
            DeleteTarget(it->second.target);
            it = targets_.erase(it);
        } else {
            ++it;
        }
    }
}

const MeshBuffers& Device::Mesh(const std::string& name) {
    // Names other than "Quad" fall back to the cube, so at most two meshes are ever built.
    const std::string& key = name == "Quad" ? name : std::string("Cube");
    auto it = meshes_.find(key);
    if (it != meshes_.end()) return it->second;
    MeshBuffers m = key == "Quad" ? MakeQuad() : MakeCube();
    SetVertexLayout();
    // Attribute pointers remember the buffer bound at the time of the call, so this switch
    // separates the per-vertex attributes before it from the per-instance ones after it.
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    // One attribute per matrix column, 16 bytes apart: column 2 goes to location 5 at offset 32
    // within the model. Divisor 1 moves on once per instance instead of once per vertex.
    for (int i = 0; i < 4; ++i) {
        glEnableVertexAttribArray(3 + i);
        glVertexAttribPointer(3 + i, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                              reinterpret_cast<void*>(offsetof(Instance, model) + sizeof(float) * 4 * i));
        glVertexAttribDivisor(3 + i, 1);
    }
    glEnableVertexAttribArray(7);
    glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                          reinterpret_cast<void*>(offsetof(Instance, color)));
    glVertexAttribDivisor(7, 1);
    glEnableVertexAttribArray(8);
    glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                          reinterpret_cast<void*>(offsetof(Instance, params)));
    glVertexAttribDivisor(8, 1);
    glEnableVertexAttribArray(9);
    glVertexAttribPointer(9, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                          reinterpret_cast<void*>(offsetof(Instance, uvRect)));
    glVertexAttribDivisor(9, 1);
    // Unbound so that later index buffer binds do not change this mesh's vertex array.
    glBindVertexArray(0);
    return meshes_.emplace(key, m).first->second;
}

const MeshProgram& Device::Program(MeshShader shader) { return programs_[static_cast<int>(shader)]; }

// Mesh has recorded both the vertex and the instance layout in the vertex array, so binding it is
// enough.
void Device::BindInstances(const MeshBuffers& mesh) { glBindVertexArray(mesh.vao); }

// Transforms the instances' vertices on the CPU and draws them in one call without instancing. The
// caller sets the program, its view-projection, the texture and the blend state beforehand. A null
// cullFrom keeps all faces; otherwise faces turned away are left out before the upload.
void Device::DrawBaked(const MeshBuffers& mesh, const std::vector<const Instance*>& instances,
                       const View* cullFrom) {
    if (instances.empty() || mesh.vertices.empty()) return;
    const std::size_t perMesh = mesh.vertices.size() / 8;
    const std::size_t count = instances.size();
    // Locations 3 to 6, 8 and 9 are left disabled here, so the shader reads the constant values
    // set just before the draw.
    if (!bakedVao_) {
        glGenVertexArrays(1, &bakedVao_);
        glBindVertexArray(bakedVao_);
        glGenBuffers(1, &bakedVbo_);
        glGenBuffers(1, &bakedIbo_);
        glBindBuffer(GL_ARRAY_BUFFER, bakedVbo_);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(BakedVertex),
                              reinterpret_cast<void*>(offsetof(BakedVertex, pos)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(BakedVertex),
                              reinterpret_cast<void*>(offsetof(BakedVertex, normal)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(BakedVertex),
                              reinterpret_cast<void*>(offsetof(BakedVertex, uv)));
        glEnableVertexAttribArray(7);
        glVertexAttribPointer(7, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(BakedVertex),
                              reinterpret_cast<void*>(offsetof(BakedVertex, color)));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, bakedIbo_);
    } else {
        glBindVertexArray(bakedVao_);
    }
    if (bakedIndexMesh_ != &mesh || bakedIndexCapacity_ < count) {
        // Growing for the same mesh at least doubles the capacity, so 65 instances after 64 give
        // 128; a different mesh starts again from 64 or the count, whichever is larger.
        bakedIndexCapacity_ = std::max(count, bakedIndexMesh_ == &mesh ? bakedIndexCapacity_ * 2 : std::size_t{64});
        bakedIndexMesh_ = &mesh;
        std::vector<std::uint32_t> indices;
        indices.reserve(bakedIndexCapacity_ * mesh.indices.size());
        const std::size_t quads = bakedIndexCapacity_ * (perMesh / 4);
        for (std::size_t q = 0; q < quads; ++q)
            for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(static_cast<std::uint32_t>(q * 4 + k));
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4), indices.data(),
                     GL_STATIC_DRAW);
    }
    // The meshes are quads of 4 vertices and 6 indices each: a quad is kept or left out whole,
    // so the index pattern stays that of a run of whole quads.
    const std::size_t quadsPerMesh = perMesh / 4;
    // Sized for the case where nothing is culled; out moves on only for kept quads, so the kept
    // vertices lie packed at the front.
    bakedScratch_.resize(count * perMesh * sizeof(BakedVertex));
    auto* out = reinterpret_cast<BakedVertex*>(bakedScratch_.data());
    std::size_t kept = 0;
    for (const Instance* in : instances) {
        const glm::mat4& m = in->model;
        const glm::mat3 n(m);
        std::uint8_t color[4];
        for (int c = 0; c < 4; ++c) color[c] = ToByte(in->color[c]);
        for (std::size_t quad = 0; quad < quadsPerMesh; ++quad) {
            // 32 floats are the four vertices of one quad. They share a flat normal, so the first
            // vertex's normal stands for the whole face.
            const float* first = mesh.vertices.data() + quad * 32;
            const glm::vec3 normal = n * glm::vec3(first[3], first[4], first[5]);
            if (cullFrom) {
                const glm::vec4 p = m * glm::vec4(first[0], first[1], first[2], 1.0f);
                // An orthographic view uses at as its viewing direction, the same for each face;
                // otherwise it is the eye position. With the eye at z = -5, a quad at z = 0 facing
                // -z gives a dot product of 5 and stays; edge-on faces give 0 and go.
                const glm::vec3 toEye = cullFrom->orthographic ? -cullFrom->at : cullFrom->at - glm::vec3(p);
                if (glm::dot(normal, toEye) <= 0.0f) continue;
            }
            for (std::size_t v = 0; v < 4; ++v, ++out) {
                // The uv rectangle is offset then size: with {0.5, 0, 0.5, 1}, u from 0 to 1
                // becomes 0.5 to 1.
                const float* src = first + v * 8;
                const glm::vec4 p = m * glm::vec4(src[0], src[1], src[2], 1.0f);
                *out = BakedVertex{{p.x, p.y, p.z}, {normal.x, normal.y, normal.z},
                                   {in->uvRect[0] + src[6] * in->uvRect[2], in->uvRect[1] + src[7] * in->uvRect[3]},
                                   {color[0], color[1], color[2], color[3]}};
            }
            ++kept;
        }
    }
    // Each face was turned away, so there is nothing to upload or draw.
    if (kept == 0) {
        glBindVertexArray(0);
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, bakedVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kept * 4 * sizeof(BakedVertex)), bakedScratch_.data(),
                 GL_STREAM_DRAW);
    // The per-instance inputs read as constants: an identity model, the first one's parameters.
    glVertexAttrib4f(3, 1, 0, 0, 0);
    glVertexAttrib4f(4, 0, 1, 0, 0);
    glVertexAttrib4f(5, 0, 0, 1, 0);
    glVertexAttrib4f(6, 0, 0, 0, 1);
    // Only the first instance's parameters reach the shader, so instances passed together should
    // agree on them. Colour may differ, as it is baked into the vertices.
    glVertexAttrib4fv(8, instances.front()->params);
    // Offset 0 and scale 1, because the uv rectangle has already been applied above.
    glVertexAttrib4f(9, 0, 0, 1, 1);
    // Two cubes with three visible faces each keep 6 quads, so 36 indices are drawn from the start
    // of the shared pattern.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(kept * 6), GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
}

// Draws into the bound framebuffer, with size giving the pixel range that fills the viewport.
// Afterwards depth test and face culling are off and blending is on, so later passes must set what
// they need.
void Device::DrawBatch(const Batch2D& batch, glm::ivec2 size) {
    const auto& quads = batch.Quads();
    if (quads.empty() || size.x <= 0 || size.y <= 0) return;
    std::vector<Vertex2D> vertices;
    vertices.reserve(quads.size() * 4);
    for (const Quad2D& q : quads) {
        Vertex2D v{};
        v.color[0] = ToByte(q.color.r);
        v.color[1] = ToByte(q.color.g);
        v.color[2] = ToByte(q.color.b);
        v.color[3] = ToByte(q.color.a);
        v.clip[0] = q.clip.xMin;
        v.clip[1] = q.clip.yMin;
        v.clip[2] = q.clip.xMax;
        v.clip[3] = q.clip.yMax;
        // Colour and clip are set once per quad; the same vertex is pushed four times with only
        // position and uv replaced.
        for (int i = 0; i < 4; ++i) {
            v.pos[0] = q.corners[i].x;
            v.pos[1] = q.corners[i].y;
            v.uv[0] = q.uvs[i].x;
            v.uv[1] = q.uvs[i].y;
            vertices.push_back(v);
        }
    }
    glBindVertexArray(vao2d_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo2d_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex2D)),
                 vertices.data(), GL_STREAM_DRAW);
    // The index pattern depends only on the number of quads, so it is rewritten only when a batch
    // is larger than before, with room for at least 256 quads.
    if (ibo2dQuads_ < quads.size()) {
        ibo2dQuads_ = std::max<std::size_t>(quads.size(), 256);
        std::vector<std::uint32_t> indices;
        indices.reserve(ibo2dQuads_ * 6);
        for (std::uint32_t q = 0; q < ibo2dQuads_; ++q)
            for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(q * 4 + i);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo2d_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4),
                     indices.data(), GL_STATIC_DRAW);
    } else {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo2d_);
    }
    glUseProgram(program2d_);
    glUniform2f(viewport2d_, static_cast<float>(size.x), static_cast<float>(size.y));
    // 2D order is submission order, with later quads over earlier ones, so depth plays no part;
    // culling is off because a quad may wind either way.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0);
    // Runs of quads with the same texture and blend go in one draw, in submission order.
    std::size_t start = 0;
    while (start < quads.size()) {
        std::size_t end = start + 1;
        while (end < quads.size() && quads[end].texture == quads[start].texture &&
               quads[end].blend == quads[start].blend)
            ++end;
        // May upload a texture or create a render target in the middle of the loop; MakeTarget
        // restores the framebuffer and viewport for this reason.
        GLuint tex = TextureFor(quads[start].texture, false);
        glBindTexture(GL_TEXTURE_2D, tex);
        // Additive leaves the target's alpha alone. Normal blending accumulates alpha at full
        // weight: 0.5 over 0.5 gives 0.75, where a source-alpha factor would give only 0.5.
        if (quads[start].blend == BlendMode2D::Additive)
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
        else
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        // The last argument is a byte offset into the index buffer: a run starting at quad 10
        // begins at 10 × 6 × 4 = 240.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>((end - start) * 6), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(start * 6 * sizeof(std::uint32_t)));
        start = end;
    }
    // Clearing the depth buffer also obeys this mask, so it is turned back on before leaving.
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
}

}  // namespace Kinet::gpu
