#!/usr/bin/python3
"""Writes a tiny sentence-embedding model in the layout the voice features load:

    OUT/<model-id>/config.json             a BERT configuration
    OUT/<model-id>/tokenizer.json          a word-level tokenizer over the King James vocabulary
    OUT/<model-id>/tokenizer_config.json
    OUT/<model-id>/onnx/model_quantized.onnx
                                           Gather(embedding table, input_ids) -> last_hidden_state

Each word has a fixed random vector (dimension 32 by default), so after mean pooling two
sentences score by the words they share. Tests make it at run time; nothing of it is committed.

    make-tiny-embedding-model.py OUT [--model-id kivo-test/tiny-kjv] [--dim 32] [--bible resources/bibles/KJV.json]
"""
import argparse
import json
import os
import re
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

HERE = os.path.dirname(os.path.abspath(__file__))
WORD = re.compile(r"\w+|[^\w\s]+")


def vocabulary(bible_path):
    with open(bible_path, encoding="utf-8") as f:
        books = json.load(f)["books"]
    words = set()
    for chapters in books.values():
        for verses in chapters.values():
            for text in verses.values():
                words.update(WORD.findall(text.lower()))
    return ["[PAD]", "[UNK]"] + sorted(words)


def tokenizer(vocab):
    special = lambda i, t: {"id": i, "content": t, "single_word": False, "lstrip": False, "rstrip": False,
                            "normalized": False, "special": True}
    return {
        "version": "1.0",
        "truncation": None,
        "padding": None,
        "added_tokens": [special(0, "[PAD]"), special(1, "[UNK]")],
        "normalizer": {"type": "Lowercase"},
        "pre_tokenizer": {"type": "Whitespace"},
        "post_processor": None,
        "decoder": None,
        "model": {"type": "WordLevel", "vocab": {w: i for i, w in enumerate(vocab)}, "unk_token": "[UNK]"},
    }


def graph(vocab_size, dim, seed):
    rng = np.random.default_rng(seed)
    table = rng.standard_normal((vocab_size, dim)).astype(np.float32)
    table[0] = 0.0  # padding adds nothing
    node = helper.make_node("Gather", ["embeddings", "input_ids"], ["last_hidden_state"], axis=0)
    g = helper.make_graph(
        [node],
        "tiny-word-embedding",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, ["batch_size", "sequence_length"])],
        [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, ["batch_size", "sequence_length", dim])],
        [numpy_helper.from_array(table, "embeddings")],
    )
    model = helper.make_model(g, opset_imports=[helper.make_opsetid("", 13)], producer_name="kivodex-tests")
    model.ir_version = 7
    onnx.checker.check_model(model)
    return model


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("out")
    p.add_argument("--model-id", default="kivo-test/tiny-kjv")
    p.add_argument("--dim", type=int, default=32)
    p.add_argument("--seed", type=int, default=63)
    p.add_argument("--bible", default=os.path.join(HERE, "..", "resources", "bibles", "KJV.json"))
    a = p.parse_args()

    vocab = vocabulary(a.bible)
    folder = os.path.join(a.out, *a.model_id.split("/"))
    os.makedirs(os.path.join(folder, "onnx"), exist_ok=True)
    config = {
        "model_type": "bert",
        "architectures": ["BertModel"],
        "hidden_size": a.dim,
        "vocab_size": len(vocab),
        "num_hidden_layers": 0,
        "num_attention_heads": 1,
        "max_position_embeddings": 512,
        "pad_token_id": 0,
    }
    tokenizer_config = {
        "tokenizer_class": "BertTokenizer",
        "do_lower_case": True,
        "unk_token": "[UNK]",
        "pad_token": "[PAD]",
        "model_max_length": 512,
    }
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config, f, indent=1)
    with open(os.path.join(folder, "tokenizer.json"), "w") as f:
        json.dump(tokenizer(vocab), f)
    with open(os.path.join(folder, "tokenizer_config.json"), "w") as f:
        json.dump(tokenizer_config, f, indent=1)
    onnx.save(graph(len(vocab), a.dim, a.seed), os.path.join(folder, "onnx", "model_quantized.onnx"))
    print(f"{folder}: {len(vocab)} words, dimension {a.dim}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
