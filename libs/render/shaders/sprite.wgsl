// Sprites: one 64-byte instance per textured rectangle, expanded to six vertices.

struct Camera {
    view: vec4<f32>,      // xy: camera position; zw: NDC units per world unit
    rotation: vec4<f32>,  // x: cos, y: sin of the camera rotation
};

@group(0) @binding(0) var<uniform> camera: Camera;
@group(1) @binding(0) var atlas: texture_2d<f32>;
@group(1) @binding(1) var atlas_sampler: sampler;

struct Instance {
    @location(0) position: vec2<f32>,
    @location(1) size: vec2<f32>,
    @location(2) rotation_origin: vec4<f32>,
    @location(3) uv: vec4<f32>,
    @location(4) color: vec4<f32>,
};

struct VertexOutput {
    @builtin(position) clip: vec4<f32>,
    @location(0) uv: vec2<f32>,
    @location(1) color: vec4<f32>,
};

const CORNERS = array<vec2<f32>, 6>(
    vec2<f32>(0.0, 0.0), vec2<f32>(1.0, 0.0), vec2<f32>(1.0, 1.0),
    vec2<f32>(0.0, 0.0), vec2<f32>(1.0, 1.0), vec2<f32>(0.0, 1.0),
);

@vertex
fn vs_main(@builtin(vertex_index) vertex_index: u32, instance: Instance) -> VertexOutput {
    let corner = CORNERS[vertex_index];
    let local = (corner - instance.rotation_origin.zw) * instance.size;
    let c = instance.rotation_origin.x;
    let s = instance.rotation_origin.y;
    let world = vec2<f32>(c * local.x - s * local.y, s * local.x + c * local.y)
        + instance.position - camera.view.xy;
    let rc = camera.rotation.x;
    let rs = camera.rotation.y;
    let view = vec2<f32>(rc * world.x + rs * world.y, -rs * world.x + rc * world.y);
    var out: VertexOutput;
    out.clip = vec4<f32>(view.x * camera.view.z, view.y * camera.view.w, 0.0, 1.0);
    out.uv = mix(instance.uv.xy, instance.uv.zw, corner);
    out.color = instance.color;
    return out;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    return textureSample(atlas, atlas_sampler, in.uv) * in.color;
}
