(* Binary trees: the twin of binary_trees.abc. *)
type tree = Leaf | Node of tree * tree

let rec make d = if d < 0 then Leaf else Node (make (d - 1), make (d - 1))

let rec check = function Leaf -> 0 | Node (l, r) -> 1 + check l + check r

let () =
  let long_lived = make 19 in
  let total = ref 0 in
  let d = ref 4 in
  while !d <= 19 do
    for _ = 1 to 1 lsl (23 - !d) do
      total := !total + check (make !d)
    done;
    d := !d + 2
  done;
  Printf.printf "%d\n" (!total + check long_lived)
