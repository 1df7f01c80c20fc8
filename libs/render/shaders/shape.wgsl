// Shapes: tessellated meshes drawn instanced. Vertex colours are baked linear and
// multiplied by the per-instance tint.

struct Camera {
    view: vec4<f32>,
    rotation: vec4<f32>,
};

@group(0) @binding(0) var<uniform> camera: Camera;

struct VertexInput {
    @location(0) position: vec2<f32>,
    @location(1) color: vec4<f32>,
    @location(2) offset: vec2<f32>,
    @location(3) cos_sin: vec2<f32>,
    @location(4) scale: vec2<f32>,
    @location(5) tint: vec4<f32>,
};

struct VertexOutput {
    @builtin(position) clip: vec4<f32>,
    @location(0) color: vec4<f32>,
};

@vertex
fn vs_main(v: VertexInput) -> VertexOutput {
    let local = v.position * v.scale;
    let c = v.cos_sin.x;
    let s = v.cos_sin.y;
    let world = vec2<f32>(c * local.x - s * local.y, s * local.x + c * local.y) + v.offset - camera.view.xy;
    let rc = camera.rotation.x;
    let rs = camera.rotation.y;
    let view = vec2<f32>(rc * world.x + rs * world.y, -rs * world.x + rc * world.y);
    var out: VertexOutput;
    out.clip = vec4<f32>(view.x * camera.view.z, view.y * camera.view.w, 0.0, 1.0);
    out.color = v.color * v.tint;
    return out;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    return in.color;
}
