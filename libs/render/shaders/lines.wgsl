// Debug lines: each instance is a segment expanded in screen space into a quad `width`
// pixels wide; the fragment stage cuts round caps.

struct Camera3d {
    view_proj: mat4x4<f32>,
    viewport: vec4<f32>,
};

struct Camera2d {
    view: vec4<f32>,
    rotation: vec4<f32>,
    viewport: vec4<f32>,
};

@group(0) @binding(0) var<uniform> camera3d: Camera3d;

struct LineInstance {
    @location(0) p0: vec4<f32>,
    @location(1) p1: vec4<f32>,
    @location(2) color: vec4<f32>,
    @location(3) width: f32,
};

struct VertexOutput {
    @builtin(position) clip: vec4<f32>,
    @location(0) color: vec4<f32>,
    @location(1) cap: vec2<f32>,
    @location(2) @interpolate(flat) params: vec2<f32>,
};

const ENDS = array<f32, 6>(0.0, 0.0, 1.0, 1.0, 0.0, 1.0);
const SIDES = array<f32, 6>(-1.0, 1.0, -1.0, -1.0, 1.0, 1.0);

fn expand(a: vec4<f32>, b: vec4<f32>, vertex_index: u32, color: vec4<f32>, width: f32, viewport: vec2<f32>) -> VertexOutput {
    let scale = viewport * 0.5;
    let ndc_a = a.xy / a.w;
    let ndc_b = b.xy / b.w;
    let delta = (ndc_b - ndc_a) * scale;
    let len = length(delta);
    var dir = vec2<f32>(1.0, 0.0);
    if (len >= 1e-4) {
        dir = delta / len;
    }
    let perp = vec2<f32>(-dir.y, dir.x);
    let hw = width * 0.5;
    let at_end = ENDS[vertex_index] > 0.5;
    let side = SIDES[vertex_index];
    var anchor = a;
    var along = -hw;
    if (at_end) {
        anchor = b;
        along = hw;
    }
    let offset = dir * along + perp * side * hw;
    let ndc = anchor.xy / anchor.w + offset / scale;
    var out: VertexOutput;
    out.clip = vec4<f32>(ndc * anchor.w, anchor.z, anchor.w);
    out.color = color;
    var cap_x = -hw;
    if (at_end) {
        cap_x = len + hw;
    }
    out.cap = vec2<f32>(cap_x, side * hw);
    out.params = vec2<f32>(len, hw);
    return out;
}

@vertex
fn vs_3d(@builtin(vertex_index) vertex_index: u32, line: LineInstance) -> VertexOutput {
    let a = camera3d.view_proj * vec4<f32>(line.p0.xyz, 1.0);
    let b = camera3d.view_proj * vec4<f32>(line.p1.xyz, 1.0);
    return expand(a, b, vertex_index, line.color, line.width, camera3d.viewport.xy);
}

// The 2D entry point reads the same binding through the 48-byte 2D block.
@group(0) @binding(0) var<uniform> camera2d: Camera2d;

fn to_clip_2d(p: vec2<f32>) -> vec4<f32> {
    let world = p - camera2d.view.xy;
    let rc = camera2d.rotation.x;
    let rs = camera2d.rotation.y;
    let view = vec2<f32>(rc * world.x + rs * world.y, -rs * world.x + rc * world.y);
    return vec4<f32>(view * camera2d.view.zw, 0.0, 1.0);
}

@vertex
fn vs_2d(@builtin(vertex_index) vertex_index: u32, line: LineInstance) -> VertexOutput {
    return expand(to_clip_2d(line.p0.xy), to_clip_2d(line.p1.xy), vertex_index, line.color, line.width,
                  camera2d.viewport.xy);
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    let len = in.params.x;
    let hw = in.params.y;
    let beyond = max(max(-in.cap.x, in.cap.x - len), 0.0);
    if (beyond * beyond + in.cap.y * in.cap.y > hw * hw) {
        discard;
    }
    return in.color;
}
